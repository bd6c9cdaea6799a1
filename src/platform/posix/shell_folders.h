// The shell's special folders (shell_folders.h) as host folders. On this host the desktops are
// those of the Wine prefix the drives come from, and the shell's own desktop is the host user's
// desktop.
#pragma once

#include <filesystem>
#include <string>

#include "platform/posix/host.h"
#include "platform/shell_folders.h"

namespace veldiag::platform {

// The host folder behind a special folder, whether it exists or not; empty for a number this
// host does not know, or for a prefix folder when the host has no Wine prefix.
//   25: <prefix>/drive_c/users/Public/Desktop
//   16: <prefix>/drive_c/users/<login name>/Desktop (USER, else the password database)
//    0: XDG_DESKTOP_DIR, else <home>/Desktop (HOME, else the password database)
std::filesystem::path specialFolderHostPath(const HostConfig& config, int specialFolder);

}  // namespace veldiag::platform
