// The shell's special folders that start-up looks in (env.h's specialFolderHostPath takes these
// numbers). Where the Linux build finds them on its host is in posix/shell_folders.h, included
// here on that build only.
#pragma once

namespace veldiag::platform {

// Special-folder numbers (the shell's CSIDL values).
constexpr int kSpecialDesktop = 0;         // the desktop as the shell shows it
constexpr int kSpecialUserDesktop = 16;    // the current user's desktop folder
constexpr int kSpecialCommonDesktop = 25;  // the desktop shared by all users

}  // namespace veldiag::platform

#ifndef _WIN32
#include "platform/posix/shell_folders.h"
#endif
