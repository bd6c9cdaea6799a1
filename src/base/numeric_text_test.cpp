/*
 * Table checks of NumericValue against the Val rules, and of how RoundHalfEven handles ties.
 */
#include "base/numeric_text.h"

#include <gtest/gtest.h>

namespace veldiag {
namespace {

// "1234567890123456" has 16 digits, so the plain reading gives up and the general reading must
// give the same value; "1\r2" reads 1 because CR is not skipped; "1e999" overflows to infinity and
// reads 0.
TEST(NumericTextTest, LeadingNumberWithBlanksSkipped) {
  static const struct {
    const char* text;
    double expected;
  } kCases[] = {
      {"", 0},
      {"   ", 0},
      {"abc", 0},
      {"0000012", 12},
      {"0", 0},
      {"1 2", 12},
      {" 1 2 x3", 12},
      {"-3.5", -3.5},
      {"- 3", -3},
      {".5", 0.5},
      {"12abc", 12},
      {"1e3", 1000},
      {"1E+2x", 100},
      {"2D2", 200},
      {"1e", 1},
      {"&H1F", 31},
      {"&HFFFF", -1},
      {"&O17", 15},
      {"+7", 7},
      {"\t4\n2", 42},
      {"0000000", 0},
      {"1.2.3", 1.2},
      {"-", 0},
      {"1e999", 0},
      // Around the plain-integer reading: digit counts, blanks before a point or exponent.
      {"123456789012345", 123456789012345.0},
      {"1234567890123456", 1234567890123456.0},
      {"12345678901234567890", 12345678901234567890.0},
      {"12 .5", 12.5},
      {"3 e2", 300},
      {"7&", 7},
      {"+ 0012 3", 123},
      {"-0", 0},
      {"1\r2", 1},
      {"0 0 0 5", 5},
  };
  for (const auto& c : kCases) {
    EXPECT_DOUBLE_EQ(NumericValue(c.text), c.expected) << '"' << c.text << '"';
  }
}

// 66.6667 is not a tie and rounds up to 67 as usual; only exact halves go to the even neighbour.
TEST(NumericTextTest, RoundsHalvesToEven) {
  static const struct {
    double value;
    int64_t expected;
  } kCases[] = {{0.5, 0}, {1.5, 2}, {2.5, 2}, {3.5, 4}, {-2.5, -2}, {2.4999, 2}, {66.6667, 67}};
  for (const auto& c : kCases) EXPECT_EQ(RoundHalfEven(c.value), c.expected) << c.value;
}

}  // namespace
}  // namespace veldiag
