// Stored numbers and dates: the text forms N fields and STR() produce and the readings of
// VAL() and D fields (src/dbf/formats.md, "Field storage").
#include "dbf/number_text.h"

#include <gtest/gtest.h>

#include "dbf/date_text.h"

namespace veldiag::dbf {
namespace {

TEST(NumberText, FormatsRightAlignedWithRounding) {
  const struct {
    double value;
    int width;
    int decimals;
    const char* expected;
  } kCases[] = {
      {3.5, 8, 2, "    3.50"},   {-3, 5, 0, "   -3"},      {0, 3, 0, "  0"},
      {2.5, 2, 0, " 3"},         {-2.5, 3, 0, " -3"},      {2.675, 5, 2, " 2.68"},
      {1.005, 5, 2, " 1.01"},    {123, 2, 0, "**"},        {-30, 2, 0, "**"},
      {99999, 5, 0, "99999"},    {99999.5, 5, 0, "*****"}, {-0.4, 3, 0, "  0"},
      {123.456, 5, 2, "123.5"},  {0.001, 6, 2, "  0.00"},  {1e300, 5, 0, "*****"},
      {40000, 8, 2, "40000.00"}, {-1234, 5, 0, "-1234"},   {12, 20, 0, "                  12"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.value) + " in " + std::to_string(c.width) + "," +
                 std::to_string(c.decimals));
    EXPECT_EQ(formatNumber(c.value, c.width, c.decimals), c.expected);
  }
}

TEST(NumberText, ReadsTheLeadingNumber) {
  const struct {
    const char* text;
    double expected;
    bool wellFormed;
  } kCases[] = {
      {"   12", 12, true},  {"  -3.50", -3.5, true}, {"", 0, true},      {"     ", 0, true},
      {"12abc", 12, false}, {"abc", 0, false},       {" 1 2", 1, false}, {"-", 0, false},
      {".5", 0.5, true},    {"*****", 0, false},     {"+7", 7, false},   {"12  ", 12, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_DOUBLE_EQ(parseNumber(c.text), c.expected);
    EXPECT_EQ(isNumberText(c.text), c.wellFormed);
  }
}

TEST(DateText, JulianDaysAndTheirTexts) {
  const struct {
    const char* digits;
    int32_t julian;  // -1 = not a date
  } kCases[] = {
      {"20000101", 2451545}, {"20240131", 2460341}, {"19000228", 2415079}, {"20000229", 2451604},
      {"19000229", -1},      {"20241301", -1},      {"2024013 ", -1},      {"        ", 0},
      {"abcdefgh", -1},      {"00010101", 1721426},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.digits);
    EXPECT_EQ(julianFromDigits(c.digits), c.julian);
    if (c.julian > 0) {
      EXPECT_EQ(digitsFromJulian(c.julian), c.digits);
    }
  }
  EXPECT_EQ(digitsFromJulian(0), "        ");
  EXPECT_EQ(julianFromAmerican("01/31/2024"), 2460341);
  EXPECT_EQ(julianFromAmerican("1/2/99"), julianFromDate(1999, 1, 2));
  EXPECT_EQ(julianFromAmerican("02/30/2024"), 0);
  EXPECT_EQ(americanFromJulian(2460341), "01/31/24");
}

}  // namespace
}  // namespace veldiag::dbf
