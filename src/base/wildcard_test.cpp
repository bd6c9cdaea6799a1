#include "base/wildcard.h"

#include <gtest/gtest.h>

namespace veldiag {
namespace {

TEST(WildcardTest, WindowsMatchingRules) {
  static const struct {
    const char* pattern;
    const char* name;
    bool expected;
  } kCases[] = {
      {"*", "readme", true},
      {"*", ".hidden", true},
      {"*.*", "readme", true},  // "*.*" also matches names without a dot
      {"*.*", "a.b.c", true},
      {"*.txt", "notes.txt", true},
      {"*.txt", "NOTES.TXT", true},  // without regard to case
      {"*.txt", "notes.txt.bak", false},
      {"*.txt", "txt", false},
      {"*.dbf", "users.DBF", true},
      {"readme.*", "readme", true},  // a trailing ".*" matches no extension too
      {"readme.*", "README.md", true},
      {"readme.*", "readme2.md", false},
      {"*.", "readme", true},  // a trailing "." asks for names without a dot
      {"*.", "a.txt", false},
      {"a?c", "abc", true},
      {"a?c", "ac", false},
      {"a??", "a", true},         // "?" at the end may match nothing
      {"a?.txt", "a.txt", true},  // "?" before a dot may match nothing
      {"a?.txt", "ab.txt", true},
      {"a?.txt", "abc.txt", false},
      {"debuglog_*.txt", "DEBUGLOG_2024_01_02.TXT", true},
      {"*.lnk", "Veldrin.lnk", true},
      {"exact.dat", "EXACT.DAT", true},
      {"exact.dat", "exact.da", false},
      {"", "x", false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(matchesWildcard(c.pattern, c.name), c.expected)
        << "pattern " << c.pattern << " name " << c.name;
  }
}

TEST(WildcardTest, LongNamesDoNotBlowUp) {
  std::string name(100000, 'a');
  EXPECT_TRUE(matchesWildcard("*a*a*a*a", name));
  EXPECT_FALSE(matchesWildcard("*a*b", name));
}

}  // namespace
}  // namespace veldiag
