/*
 * Table-driven checks of IniText::parse and find against the private-profile rules, then against
 * damaged input, random bytes and leadingInteger. Each table row parses its own text, so cases
 * cannot affect one another.
 */
#include "base/ini_text.h"

#include <gtest/gtest.h>

namespace veldiag {
namespace {

using namespace std::string_literals;

// text is a std::string, not a C string, so rows built with the s suffix keep their embedded NUL
// bytes.
struct Lookup {
  const char* name;
  std::string text;
  const char* section;
  const char* key;
  std::optional<std::string> expected;
};

void runLookups(const std::vector<Lookup>& cases) {
  for (const auto& c : cases) {
    IniText ini = IniText::parse(c.text);
    EXPECT_EQ(ini.find(c.section, c.key), c.expected) << c.name;
  }
}

// In "only one pair removed", k=""v"" loses only its outer pair and reads as "v" with its quotes;
// in "first section wins", b sits in a second [s] section, which find never searches, so the
// result is nullopt.
TEST(IniTextTest, PrivateProfileRules) {
  runLookups({
      {"plain", "[Edition]\r\nDatabasesPath=C:\\Q\\Databases\r\n", "Edition", "DatabasesPath",
       "C:\\Q\\Databases"},
      {"section and key without regard to case", "[EDITION]\r\ndatabasespath=x\r\n", "edition",
       "DatabasesPath", "x"},
      {"blanks around names and value", "  [ Edition ]  \r\n  key  =  some value  \r\n", "Edition",
       "key", "some value"},
      {"tabs trimmed too", "[s]\n\tkey\t=\tv\t\n", "s", "key", "v"},
      {"one pair of double quotes removed", "[s]\nk=\"quoted value\"\n", "s", "k", "quoted value"},
      {"one pair of single quotes removed", "[s]\nk='v'\n", "s", "k", "v"},
      {"only one pair removed", "[s]\nk=\"\"v\"\"\n", "s", "k", "\"v\""},
      {"unmatched quote kept", "[s]\nk=\"v\n", "s", "k", "\"v"},
      {"blanks inside quotes kept", "[s]\nk=\"  v  \"\n", "s", "k", "  v  "},
      {"first key wins", "[s]\nk=1\nk=2\n", "s", "k", "1"},
      {"first section wins, later duplicate ignored", "[s]\na=1\n[s]\nb=2\n", "s", "b",
       std::nullopt},
      {"first section's key found", "[s]\na=1\n[S]\na=2\n", "s", "a", "1"},
      {"missing key", "[s]\na=1\n", "s", "b", std::nullopt},
      {"missing section", "[s]\na=1\n", "t", "a", std::nullopt},
      {"key of another section not found", "[s]\na=1\n[t]\nb=2\n", "s", "b", std::nullopt},
      {"empty value is a value", "[s]\nk=\n", "s", "k", ""},
      {"equals sign inside the value", "[s]\nk=a=b\n", "s", "k", "a=b"},
      {"comment line skipped", "[s]\n;k=1\nk=2\n", "s", "k", "2"},
      {"line without equals is no key", "[s]\nk\nk=2\n", "s", "k", "2"},
      {"keys before any section are nameless", "k=0\n[s]\nk=1\n", "", "k", "0"},
  });
}

// In "only a bracket", "[" opens a section with an empty name, but find("", ...) stops at the
// nameless section that parse puts first, which has no entries, so the result is nullopt.
TEST(IniTextTest, DamagedAndOddFiles) {
  // Far longer than any ordinary line, to show that parse neither cuts the value nor loses the
  // line that follows it.
  std::string longValue(100 * 1024, 'v');
  runLookups({
      {"UTF-8 byte-order mark", "\xEF\xBB\xBF[s]\r\nk=1\r\n", "s", "k", "1"},
      {"CR-only line ends", "[s]\rk=1\rj=2\r", "s", "j", "2"},
      {"mixed line ends", "[s]\r\nk=1\nj=2\rl=3\r\n", "s", "l", "3"},
      {"no final line end", "[s]\r\nk=last", "s", "k", "last"},
      {"header without closing bracket", "[s\r\nk=1\r\n", "s", "k", "1"},
      {"text after the closing bracket ignored", "[s] junk\r\nk=1\r\n", "s", "k", "1"},
      {"line of 100 KB", "[s]\r\nk=" + longValue + "\r\nj=2\r\n", "s", "j", "2"},
      {"value of 100 KB kept whole here", "[s]\r\nk=" + longValue + "\r\n", "s", "k", longValue},
      {"NUL byte ends the value", "[s]\nk=ab\0cd\nj=2\n"s, "s", "k", "ab"},
      {"binary bytes in other lines", "\x01\x02\xff\xfe\n[s]\n\x80=\x90\nk=1\n"s, "s", "k", "1"},
      {"empty file", "", "s", "k", std::nullopt},
      {"only a bracket", "[", "", "k", std::nullopt},
  });
}

// Passes when parse and find return on 200,000 pseudo-random bytes without crashing.
TEST(IniTextTest, BinaryGarbageNeverCrashes) {
  std::string bytes;
  uint32_t state = 12345;
  for (int i = 0; i < 200000; ++i) {
    // A fixed-seed linear congruential step, so the same bytes are produced on every run; each
    // step keeps the top byte of the state.
    state = state * 1103515245u + 12345u;
    bytes += char(state >> 24);
  }
  IniText ini = IniText::parse(bytes);
  (void)ini.find("s", "k");
  SUCCEED();
}

// "0x10" reads 0 because the x ends the digits, "3.9" reads 3 because the point does, and the two
// long values show clamping at each end of the 32-bit range.
TEST(IniTextTest, LeadingInteger) {
  static const struct {
    const char* text;
    std::optional<long long> expected;
  } kCases[] = {
      {"42", 42},
      {"  42  ", 42},
      {"42abc", 42},
      {"-7", -7},
      {"+7", 7},
      {"abc", std::nullopt},
      {"", std::nullopt},
      {"-", std::nullopt},
      {"0x10", 0},
      {"99999999999999", 2147483647LL},
      {"-99999999999999", -2147483648LL},
      {"3.9", 3},
  };
  for (const auto& c : kCases) EXPECT_EQ(leadingInteger(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace veldiag
