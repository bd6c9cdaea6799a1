// Writes a Windows shortcut (Shell Link, .lnk) for the sample machine: a header and a link info
// block whose local base path (ANSI, and Unicode when asked) is the target, as the shell writes
// a shortcut to a local file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace veldiag::sample {

struct ShellLinkSpec {
  std::string target;  // Windows path text, "C:\Quenvale\veldrin.exe"
  bool unicode = true;
};

// The shortcut's bytes; deterministic.
std::vector<uint8_t> shellLink(const ShellLinkSpec& spec);

}  // namespace veldiag::sample
