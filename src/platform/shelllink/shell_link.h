// Reading Windows shortcuts (Shell Link, .lnk) through the system's liblnk: the link's target as
// the shell's Path gives it. Shortcuts come from a customer's desktop, so every failure is a
// value with the reason, never a crash.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"

namespace veldiag::platform {

// The target of the shortcut file at hostPath, as Windows path text (UTF-8): the local base path
// joined with the common path suffix, or else the network form (the share's name joined with the
// suffix), from the Unicode strings when the link has them, else from the ANSI strings (Windows
// code page 1252). liblnk puts a "\" between a base that does not end in one and a non-empty
// suffix. "" for a link that names no path (only an item id list, say). Debian's liblnk 20181227
// decodes UTF-16 surrogate pairs wrongly (U+1F600 comes back as U+1F201): a target with letters
// beyond the basic plane is read with other letters and so names no installation.
// kNotFound: no such file; kInvalidArgument: not a regular file; kCorruption: liblnk refused it
// (the message says why).
Result<std::string> shellLinkTarget(const std::filesystem::path& hostPath);

}  // namespace veldiag::platform
