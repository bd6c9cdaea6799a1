// Writes a Windows shortcut (Shell Link, .lnk) for the sample machine: a header and a link info
// block whose local base path (ANSI, and Unicode when asked) is the target, as the shell writes
// a shortcut to a local file.
//
//   0x00  header, 76 bytes: its size, the link class id, the link flags (HasLinkInfo, IsUnicode
//         when asked), the target's attributes (archive), zero times and size, show normal
//   0x4C  link info: its size, its header's size (0x1C, or 0x24 with the two Unicode offsets),
//         its flags (volume id and local base path, or the network link), the offsets; then the
//         volume id (fixed drive, a fixed serial number, empty label), the local base path and
//         the common path suffix (ANSI), then their Unicode forms
//         -- or, for a target on a share: the common network relative link (its net name) and
//         the common path suffix
//   ...   the terminal block (four zero bytes)
//
// Texts are UTF-8, as Windows path text is on this host: the Unicode strings hold them as UTF-16,
// the ANSI strings in the Western code page (1252; what it cannot show becomes "?").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace veldiag::sample {

struct ShellLinkContents {
  std::string target;  // Windows path text, "C:\Quenvale\veldrin.exe"
  bool unicode = true;
  // Written as the common path suffix after the local base path (target) or the share; the
  // shell's path of the link is the two joined. Empty for a plain local target.
  std::string pathSuffix{};
  // "\\server\share": the target lies on that share, the link holds the network form (net name
  // and pathSuffix) instead of a volume id and a local base path; target is then not written.
  std::string shareName{};
};

// The shortcut's bytes; deterministic.
std::vector<uint8_t> shellLink(const ShellLinkContents& contents);

}  // namespace veldiag::sample
