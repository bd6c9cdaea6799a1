/*
 * Checks the UTF-8 to Windows-1252 conversion against hand-written cases, including each kind of
 * malformed input. It checks the 0x80..0x9F range against a table that a python3 child process
 * prints. A last pass sends all 256 byte values there and back.
 */
#include "base/windows1252.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/testing/command_output.h"

namespace veldiag {
namespace {

TEST(Windows1252Test, ConvertsUtf8Text) {
  // Literals are split where a letter follows a hex escape, since "\xA7a" would be read as one
  // escape. A surrogate gives three "?": only its lead byte is dropped at a time, and the two
  // continuation bytes then fail on their own.
  static const struct {
    const char* name;
    std::string utf8;
    std::string expected;
  } kCases[] = {
      {"ASCII as it is", "C:\\Quenvale\\Databases", "C:\\Quenvale\\Databases"},
      {"Latin-1 letters",
       "Fran\xC3\xA7"
       "ais \xC3\xA9t\xC3\xA9 \xC3\xBF",
       "Fran\xE7"
       "ais \xE9t\xE9 \xFF"},
      {"no-break space", "\xC2\xA0", "\xA0"},
      {"euro, quotes, dash", "\xE2\x82\xAC \xE2\x80\x9Cx\xE2\x80\x9D \xE2\x80\x93",
       "\x80 \x93x\x94 \x96"},
      {"not in the code page", "\xCE\xA9 \xE4\xB8\xAD", "? ?"},
      {"outside the BMP: one ? per character",
       "a\xF0\x9F\x98\x80"
       "b",
       "a?b"},
      {"lone continuation byte",
       "a\x80"
       "b",
       "a?b"},
      {"cut sequence at the end", "a\xC3", "a?"},
      {"overlong slash", "\xC0\xAF", "??"},
      {"surrogate", "\xED\xA0\x80", "???"},
      {"Latin-1 bytes that are not UTF-8",
       "Fran\xE7"
       "ais",
       "Fran?ais"},
      {"controls kept", "a\r\nb\t\"c\"", "a\r\nb\t\"c\""},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(utf8ToWindows1252(c.utf8), c.expected) << c.name;
  }
}

// The 0x80..0x9F range against Python's cp1252 codec, an independent table; the five bytes it
// leaves undefined are the C1 controls of the same value, both ways.
TEST(Windows1252Test, HighRangeMatchesAnIndependentTable) {
  std::string table = platform::testing::commandOutput(
      "python3 -c \"import sys\n"
      "for b in range(0x80, 0xA0):\n"
      "  try: sys.stdout.write('%02X %04X\\n' % (b, ord(bytes([b]).decode('cp1252'))))\n"
      "  except UnicodeDecodeError: sys.stdout.write('%02X none\\n' % b)\"");
  ASSERT_FALSE(table.empty()) << "python3 is needed";
  int checked = 0;
  for (int b = 0x80; b < 0xA0; ++b) {
    char line[32];
    // Each table line reads as "80 20AC" or "81 none". The key "XX " finds the line for byte b,
    // and the text after it, up to the newline, is the value.
    std::snprintf(line, sizeof line, "%02X ", b);
    size_t at = table.find(line);
    ASSERT_NE(at, std::string::npos) << line;
    std::string value = table.substr(at + 3, table.find('\n', at) - at - 3);
    const std::string byte(1, static_cast<char>(b));
    const std::string utf8 = windows1252ToUtf8(byte);
    char32_t expected = value == "none" ? char32_t(b) : char32_t(std::stoul(value, nullptr, 16));
    std::string expectedUtf8;
    // Every value here is at least 0x80, so two or three UTF-8 bytes cover it. For example, U+20AC
    // gives E2, then 80|((0x20AC>>6)&0x3F) = 82, then 80|0x2C = AC.
    if (expected < 0x800) {
      expectedUtf8 = {static_cast<char>(0xC0 | (expected >> 6)),
                      static_cast<char>(0x80 | (expected & 0x3F))};
    } else {
      expectedUtf8 = {static_cast<char>(0xE0 | (expected >> 12)),
                      static_cast<char>(0x80 | ((expected >> 6) & 0x3F)),
                      static_cast<char>(0x80 | (expected & 0x3F))};
    }
    EXPECT_EQ(utf8, expectedUtf8) << line;
    EXPECT_EQ(utf8ToWindows1252(utf8), byte) << line;
    ++checked;
  }
  EXPECT_EQ(checked, 32);
  // Every byte survives the round trip.
  std::string all;
  // Byte values 0..255, NUL included, which std::string holds like any other byte.
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  EXPECT_EQ(utf8ToWindows1252(windows1252ToUtf8(all)), all);
}

}  // namespace
}  // namespace veldiag
