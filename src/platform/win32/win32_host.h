// What the Windows host says about itself, for the Windows build's Env (win32_env.h): its version,
// whether this user administers it, its registry in the product's view, and which processes hold
// files open.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/env.h"

namespace veldiag::platform::win32 {

// "Windows <major>.<minor>.<build>" as RtlGetVersion gives it (which, unlike GetVersionEx, no
// compatibility setting of this program bends), with the service pack when there is one.
std::string hostSystemName();
// "Windows NT <major>.<minor>.<build>"; under Wine "Wine <version> on <host system> <release>",
// the kernel that really runs the program.
std::string hostKernel();
// Whether the process's token holds the Administrators group enabled (CheckTokenMembership): an
// administrator whose program runs without elevation does not count, as Windows itself refuses
// him what needs the rights.
bool currentUserHasAdminRights();

// A value in the product's view: the 32-bit one (KEY_WOW64_32KEY). REG_SZ and REG_EXPAND_SZ as
// their text (not expanded, as the Linux build reads them from the registry files), REG_DWORD in
// decimal; nullopt for a missing key or value or one of another type. A value the 32-bit view
// lacks is looked for in the native view, as the Linux build does for the keys Wine keeps once
// for both views.
std::optional<std::string> registryValue(RegistryHive hive, std::string_view keyPath,
                                         std::string_view valueName);

// The processes other than this one that hold any of files open, as the Restart Manager knows
// them (each file asked on its own, so that the holder of each is known), grouped by process in
// the order they are first met; the program is the file name of its executable, else the name the
// Restart Manager gives. Files that do not exist are skipped.
std::vector<ProcessHoldingFile> processesHoldingFiles(
    const std::vector<std::filesystem::path>& files);

}  // namespace veldiag::platform::win32
