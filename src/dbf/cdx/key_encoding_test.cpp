// Key encodings of formats.md §3.6, as tables of value -> bytes.
#include "dbf/cdx/key_encoding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace veldiag::dbf::cdx {
namespace {

// Uppercase hex pairs separated by single spaces, the form of the expected byte strings.
std::string hexOf(const uint8_t* p, size_t n) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    if (i) out += ' ';
    out += digits[p[i] >> 4];
    out += digits[p[i] & 15];
  }
  return out;
}

// Zero, negative zero and NaN all share the 80 00… form. 1.0 and 12.0 show the top bit set on the
// positive IEEE bits. -1.0 shows every bit inverted.
TEST(KeyEncoding, NumericValues) {
  static const struct {
    const char* name;
    double value;
    const char* bytes;
  } kCases[] = {
      {"zero", 0.0, "80 00 00 00 00 00 00 00"},
      {"negative zero folds to zero", -0.0, "80 00 00 00 00 00 00 00"},
      {"one", 1.0, "BF F0 00 00 00 00 00 00"},
      {"twelve", 12.0, "C0 28 00 00 00 00 00 00"},
      {"minus one", -1.0, "40 0F FF FF FF FF FF FF"},
      {"not a number stored as zero", std::nan(""), "80 00 00 00 00 00 00 00"},
  };
  for (const auto& c : kCases) {
    Key8 k = encodeNumeric(c.value);
    EXPECT_EQ(hexOf(k.data(), 8), c.bytes) << c.name;
  }
}

// std::array's < compares the unsigned bytes in order, so each neighbour must encode strictly
// higher. The list crosses the sign, runs to both infinities and includes the tiniest magnitudes.
// Each value must also decode back exactly.
TEST(KeyEncoding, NumericByteOrderFollowsValueOrder) {
  std::vector<double> ascending = {-std::numeric_limits<double>::infinity(),
                                   -1e300,
                                   -12.5,
                                   -1,
                                   -1e-300,
                                   0,
                                   1e-300,
                                   0.5,
                                   1,
                                   12,
                                   1e300,
                                   std::numeric_limits<double>::infinity()};
  for (size_t i = 1; i < ascending.size(); ++i) {
    Key8 a = encodeNumeric(ascending[i - 1]);
    Key8 b = encodeNumeric(ascending[i]);
    EXPECT_LT(a, b) << ascending[i - 1] << " vs " << ascending[i];
    EXPECT_EQ(decodeNumeric(b.data()), ascending[i]);
  }
}

// Every case checks the Julian day number, but only the first also checks the stored bytes. The
// leap day case shows the day after February 28 counted in a leap year.
TEST(KeyEncoding, DatesAsJulianDays) {
  static const struct {
    const char* name;
    int year, month, day;
    int64_t julian;
    const char* bytes;
  } kCases[] = {
      {"2024-01-31", 2024, 1, 31, 2460341, "C1 42 C5 5A 80 00 00 00"},
      {"2000-01-01", 2000, 1, 1, 2451545, nullptr},
      {"1970-01-01", 1970, 1, 1, 2440588, nullptr},
      {"leap day 2000-02-29", 2000, 2, 29, 2451604, nullptr},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(julianDayNumber(c.year, c.month, c.day), c.julian) << c.name;
    if (c.bytes) {
      Key8 k = encodeDate(c.julian);
      EXPECT_EQ(hexOf(k.data(), 8), c.bytes) << c.name;
    }
  }
  // Day 0, the empty date, encodes like numeric zero and so sorts between negative and positive
  // days.
  Key8 empty = encodeDate(0);
  EXPECT_EQ(hexOf(empty.data(), 8), "80 00 00 00 00 00 00 00");
}

// The milliseconds add a fraction of a day: 20 hours adds 20/24. Any time within a day sorts above
// the bare date and below the next day.
TEST(KeyEncoding, DateTimeSortsWithinTheDay) {
  Key8 morning = encodeDateTime(2460341, 8 * 3600 * 1000);
  Key8 evening = encodeDateTime(2460341, 20 * 3600 * 1000);
  Key8 nextDay = encodeDateTime(2460342, 0);
  EXPECT_LT(encodeDate(2460341), morning);
  EXPECT_LT(morning, evening);
  EXPECT_LT(evening, nextDay);
  EXPECT_DOUBLE_EQ(decodeNumeric(evening.data()), 2460341 + 20.0 / 24);
}

// Integers span from INT32_MIN, all zero bytes, to INT32_MAX, all FF. The character cases show
// cutting to ten bytes and padding, including empty text, which becomes all blanks.
TEST(KeyEncoding, IntegerLogicalCharacter) {
  static const struct {
    int32_t value;
    const char* bytes;
  } kIntegers[] = {{1, "80 00 00 01"},
                   {-2, "7F FF FF FE"},
                   {0, "80 00 00 00"},
                   {std::numeric_limits<int32_t>::min(), "00 00 00 00"},
                   {std::numeric_limits<int32_t>::max(), "FF FF FF FF"}};
  for (const auto& c : kIntegers) {
    auto k = encodeInteger(c.value);
    EXPECT_EQ(hexOf(k.data(), 4), c.bytes) << c.value;
  }
  EXPECT_EQ(encodeLogical(true), 'T');
  EXPECT_EQ(encodeLogical(false), 'F');
  EXPECT_EQ(encodeCharacter("SMITH", 10), "SMITH     ");
  EXPECT_EQ(encodeCharacter("ABCDEFGHIJKL", 10), "ABCDEFGHIJ");
  EXPECT_EQ(encodeCharacter("", 3), "   ");
}

// Only character keys pad with a blank and take their length from the expression. Every other type
// pads with NUL and has a fixed width.
TEST(KeyEncoding, FillAndFixedLengths) {
  static const struct {
    KeyType type;
    uint8_t fill;
    uint32_t length;
  } kCases[] = {{KeyType::kCharacter, 0x20, 0}, {KeyType::kNumeric, 0, 8},
                {KeyType::kDate, 0, 8},         {KeyType::kDateTime, 0, 8},
                {KeyType::kLogical, 0, 1},      {KeyType::kInteger, 0, 4}};
  for (const auto& c : kCases) {
    EXPECT_EQ(fillByte(c.type), c.fill);
    EXPECT_EQ(fixedKeyLength(c.type), c.length);
  }
}

}  // namespace
}  // namespace veldiag::dbf::cdx
