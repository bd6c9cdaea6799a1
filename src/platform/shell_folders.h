// The shell's special folders that start-up looks in, and the running program's own folder, as
// Windows path text through the host. On this host the desktops are those of the Wine prefix the
// drives come from, and the shell's own desktop is the host user's desktop.
#pragma once

#include <filesystem>
#include <string>

#include "platform/posix/host.h"

namespace veldiag::platform {

// Special-folder numbers (the shell's CSIDL values).
constexpr int kSpecialDesktop = 0;         // the desktop as the shell shows it
constexpr int kSpecialUserDesktop = 16;    // the current user's desktop folder
constexpr int kSpecialCommonDesktop = 25;  // the desktop shared by all users

// The host folder behind a special folder, whether it exists or not; empty for a number this
// host does not know, or for a prefix folder when the host has no Wine prefix.
//   25: <prefix>/drive_c/users/Public/Desktop
//   16: <prefix>/drive_c/users/<login name>/Desktop (USER, else the password database)
//    0: XDG_DESKTOP_DIR, else <home>/Desktop (HOME, else the password database)
std::filesystem::path specialFolderHostPath(const HostConfig& config, int specialFolder);

}  // namespace veldiag::platform
