// Matching of file names against the wildcard patterns of a Windows folder listing ("*", "*.*",
// "*.txt", "a?c"), with the platform's rules rather than a shell's: letters compare without regard
// to case, "*.*" and a trailing ".*" also match names without a dot, a trailing "." matches only
// names without one, and a "?" before a dot or at the end of the pattern may match nothing.
#pragma once

#include <string_view>

namespace veldiag {

bool matchesWildcard(std::string_view pattern, std::string_view name);

// True when text holds "*" or "?".
bool hasWildcard(std::string_view text);

}  // namespace veldiag
