/*
 * Table tests of normalizeSeparators and of splitText from courses: each case gives the input and
 * the exact output expected.
 */
#include "courses/course_text.h"

#include <gtest/gtest.h>

namespace veldiag::courses {
namespace {

// Backslash pairs are replaced from left to right without overlap, so three backslashes become
// two. A path that starts with two backslashes is left untouched.
TEST(CourseTextTest, NormalizeSeparators) {
  static const struct {
    const char* path;
    const char* expected;
  } kCases[] = {
      {"C:\\Quenvale\\\\Databases\\Quenvale\\Math", "C:\\Quenvale\\Databases\\Quenvale\\Math"},
      {"C:\\QUENVALE\\\\\\Databases", "C:\\QUENVALE\\\\Databases"},        // pairs, left to right
      {"\\\\server\\share\\\\Quenvale", "\\\\server\\share\\\\Quenvale"},  // network path kept
      {"\\\\", "\\\\"},
      {"\\single", "\\single"},
      {"x\\\\", "x\\"},
      {"", ""},
  };
  for (const auto& c : kCases) EXPECT_EQ(normalizeSeparators(c.path), c.expected) << c.path;
}

// With skipBlanks, a piece of only spaces is dropped but a tab is kept. A trailing delimiter gives
// a last empty piece. An empty text gives one empty piece unless blanks are skipped.
TEST(CourseTextTest, SplitText) {
  using List = std::vector<std::string>;
  static const struct {
    const char* text;
    const char* delimiter;
    bool skipBlanks;
    List expected;
  } kCases[] = {
      {"Alg1,Algebra One", ",", true, {"Alg1", "Algebra One"}},
      {" a , ,b,", ",", true, {" a ", "b"}},  // kept pieces stay untrimmed
      {" a , ,b,", ",", false, {" a ", " ", "b", ""}},
      {"", ",", true, {}},
      {"", ",", false, {""}},
      {"   ", ",", true, {}},
      {"\t", ",", true, {"\t"}},  // only spaces are blanks
      {"a::b::", "::", false, {"a", "b", ""}},
      {"a,b", "", false, {"a,b"}},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(splitText(c.text, c.delimiter, c.skipBlanks), c.expected)
        << "'" << c.text << "' skip " << c.skipBlanks;
  }
}

}  // namespace
}  // namespace veldiag::courses
