// Parsing of Windows path text into its root and its components, before anything touches the
// host. The system builds paths as Windows text (drive letters, UNC names, doubled separators,
// ".." steps); this unit turns that text into a normalised form the host layer can map, and refuses
// text no Windows call would accept. It never looks at the file system: relative and
// drive-relative paths come back marked as such, and the caller supplies the current folder.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace veldiag {

// The longest path text a Windows call accepts (with the "\\?\" prefix).
inline constexpr size_t kMaxWindowsPathLength = 32767;

enum class PathRoot {
  kDrive,          // "C:\..." (absolute on a drive)
  kDriveRelative,  // "C:name" (relative to that drive's current folder)
  kUnc,            // "\\server\share\..."
  kRooted,         // "\name" (the root of the current drive)
  kRelative,       // "name" (relative to the current folder)
};

struct WindowsPath {
  PathRoot root = PathRoot::kRelative;
  char drive = 0;                       // upper-case letter for kDrive and kDriveRelative
  std::string server;                   // kUnc only
  std::string share;                    // kUnc only
  std::vector<std::string> components;  // after the root; ".", ".." and empty ones resolved away
  // For the relative forms: how many ".." steps climb above the folder they start from (applied
  // to the current folder before the components). Absolute paths stop at their root instead.
  size_t parentSteps = 0;
};

// Splits Windows path text. "/" counts as "\", doubled separators as one, "." is dropped, ".."
// removes the component before it but never climbs above the drive or share root, and trailing dots
// and blanks are cut from each component as Windows does. A "\\?\" prefix is accepted.
// Fails with kInvalidArgument for an empty text, a NUL character, more than kMaxWindowsPathLength
// characters, a UNC name without server or share, a wildcard ("*", "?") or control character in a
// component; with kUnsupported for device paths ("\\.\").
Result<WindowsPath> parseWindowsPath(std::string_view text);

// Checks only the length and NUL rules (for patterns, whose last component holds wildcards).
Status checkPathText(std::string_view text);

// The parsed path as canonical Windows text: "C:\A\b", "\\server\share\x"; relative forms are
// written without a root. Used in messages and tests.
std::string formatWindowsPath(const WindowsPath& path);

// Applies ".." and "." steps of components onto base (already normalised), never above its root.
void appendComponents(std::vector<std::string>& base, const std::vector<std::string>& more,
                      size_t parentSteps);

}  // namespace veldiag
