/*
 * Table and spot checks of the ASCII-only text helpers: replacement that does not re-scan its own
 * output, case folding that leaves bytes above 127 as they are, splitting, space-only trimming,
 * and the two byte encodings.
 */
#include "base/text.h"

#include <gtest/gtest.h>

namespace veldiag {
namespace {

// In the third case, four backslashes hold two matches of the pair. Each becomes one backslash, so
// two are left, and the inserted ones never pair up again. An empty find leaves the text
// unchanged.
TEST(TextTest, ReplaceAllScansOnAfterEachReplacement) {
  static const struct {
    const char* text;
    const char* find;
    const char* replacement;
    const char* expected;
  } kCases[] = {
      {"c:\\db\\users.dbf", ".dbf", "_fix.dbf", "c:\\db\\users_fix.dbf"},
      {"a.dbf.dbf", ".dbf", "_fix.dbf", "a_fix.dbf_fix.dbf"},
      {"\\\\\\\\", "\\\\", "\\", "\\\\"},  // replacement does not re-match
      {"abc", "", "x", "abc"},
      {"", "a", "b", ""},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(replaceAll(c.text, c.find, c.replacement), c.expected) << c.text;
  }
}

TEST(TextTest, CaseHelpersLeaveHighBytesAlone) {
  EXPECT_EQ(toUpper("abc\xe9z"), "ABC\xe9Z");
  EXPECT_EQ(toLower("ABC\xc9Z"), "abc\xc9z");
  EXPECT_TRUE(equalsIgnoreCase("Users.DBF", "users.dbf"));
  EXPECT_FALSE(equalsIgnoreCase("\xe9", "\xc9"));
  EXPECT_TRUE(endsWithIgnoreCase("x.DbF", ".dbf"));
  EXPECT_EQ(findIgnoreCase("c:\\quenvale\\x", "QUENVALE"), 3u);
}

TEST(TextTest, SplitAndTrim) {
  EXPECT_EQ(splitText("a,,b", ","), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(splitText("", ","), (std::vector<std::string>{""}));
  EXPECT_EQ(trimBlanks("  a b  "), "a b");
  EXPECT_EQ(trimBlanks("\ta "), "\ta");
}

TEST(TextTest, HexAndPercentEncoding) {
  // The length 4 is passed because a view built from the literal alone would stop at its first
  // byte, the NUL.
  EXPECT_EQ(lowerHex(std::string_view("\x00\x1f\xab\xff", 4)), "001fabff");
  EXPECT_EQ(lowerHex(""), "");
  EXPECT_EQ(percentEncode("Ann Lee-2_x.y~z"), "Ann%20Lee-2_x.y~z");
  EXPECT_EQ(percentEncode("a@b.com&Subject=x/y"), "a%40b.com%26Subject%3Dx%2Fy");
  EXPECT_EQ(percentEncode("\xC3\xA9"), "%C3%A9");  // UTF-8 bytes as they are
}

}  // namespace
}  // namespace veldiag
