#include "base/wildcard.h"

#include <string>
#include <vector>

#include "base/text.h"

namespace veldiag {

namespace {

// Iterative glob match with backtracking on the last "*". A "?" that meets a dot or the end of the
// name may match nothing, which is how "a?.txt" matches "a.txt" and "a??" matches "a".
bool globMatch(std::string_view pattern, std::string_view name) {
  const size_t p = pattern.size();
  const size_t n = name.size();
  // reach[j] = pattern prefix of length i can consume name prefix of length j.
  std::vector<char> reach(n + 1, 0), next(n + 1, 0);
  reach[0] = 1;
  for (size_t i = 0; i < p; ++i) {
    std::fill(next.begin(), next.end(), 0);
    char pc = asciiUpper(pattern[i]);
    for (size_t j = 0; j <= n; ++j) {
      if (!reach[j]) continue;
      if (pc == '*') {
        for (size_t k = j; k <= n; ++k) next[k] = 1;
        break;
      }
      if (pc == '?') {
        if (j < n) next[j + 1] = 1;                 // any one character, a dot included
        if (j == n || name[j] == '.') next[j] = 1;  // or nothing before a dot or at the end
        continue;
      }
      if (j < n && asciiUpper(name[j]) == pc) next[j + 1] = 1;
    }
    reach.swap(next);
  }
  return reach[n] != 0;
}

}  // namespace

bool hasWildcard(std::string_view text) {
  return text.find_first_of("*?") != std::string_view::npos;
}

bool matchesWildcard(std::string_view pattern, std::string_view name) {
  if (pattern.empty()) return false;
  if (pattern == "*" || pattern == "*.*") return true;
  // A trailing ".*" also matches the name without any extension ("readme.*" finds "readme").
  if (pattern.size() >= 2 && pattern.ends_with(".*")) {
    if (globMatch(pattern.substr(0, pattern.size() - 2), name)) return true;
    return globMatch(pattern, name);
  }
  // A trailing "." asks for names without an extension ("*." finds "readme", not "a.txt").
  if (pattern.ends_with(".") && pattern != "." && pattern != "..") {
    if (name.find('.') != std::string_view::npos) return false;
    return globMatch(pattern.substr(0, pattern.size() - 1), name);
  }
  return globMatch(pattern, name);
}

}  // namespace veldiag
