/*
 * Checks the INI routines against a file placed in the fixture's tree. SetIniFile selects a
 * section and a file, GetIniString and GetIniInt read keys from that selection, and ReadIni
 * selects and reads in one call. The fixture's file holds a quoted value, numbers followed by
 * text, an out-of-range number, an empty value, a 300-character value, and a second section whose
 * name differs only in case. The tests expect section, key and path to match without regard to
 * case or surrounding blanks. They also expect changes on disk to show up in the next read.
 */
#include "fileaccess/ini_file.h"

#include "fileaccess/access_test_fixture.h"

namespace veldiag::fileaccess {
namespace {

class IniFileTest : public AccessTest {
 protected:
  void SetUp() override {
    AccessTest::SetUp();
    m_state.setAppPath(R"(C:\Quenvale)");
    // Host folder c/Quenvale is where C:\Quenvale resolves. Huge=99999 lies beyond int16_t, and
    // the lower-case [edition] repeats the section name.
    m_tree.file("c/Quenvale/Veldrin.ini",
                "[Edition]\r\n"
                "DatabasesPath = \"C:\\Quenvale\\Databases\"\r\n"
                "Count=42 items\r\n"
                "Negative=-12\r\n"
                "Huge=99999\r\n"
                "Word=abc\r\n"
                "Empty=\r\n"
                "Long=" +
                    std::string(300, 'L') +
                    "\r\n"
                    "[edition]\r\n"
                    "Later=1\r\n");
  }
};

// With nothing selected yet, both reads give their zero or empty value, not the default passed in.
TEST_F(IniFileTest, ReadsBeforeSelectionGiveNothing) {
  EXPECT_EQ(GetIniInt(m_state, "Count", 5), 0);
  EXPECT_EQ(GetIniString(m_state, "DatabasesPath", "default"), "");
}

TEST_F(IniFileTest, StringReads) {
  // Section and path carry blanks and a different case from the file on disk, so the cases below
  // only hold if both are trimmed and matched without case.
  SetIniFile(m_state, "  Edition  ", R"(  C:\QUENVALE\veldrin.ini  )");
  static const struct {
    const char* key;
    const char* defaultValue;
    std::string expected;
  } kCases[] = {
      {"DatabasesPath", "", R"(C:\Quenvale\Databases)"},
      {"databasespath", "", R"(C:\Quenvale\Databases)"},
      {"Missing", "", ""},
      {"Missing", "fallback", "fallback"},
      {"Missing", "fallback   ", "fallback"},  // the default loses its trailing blanks
      {"Empty", "fallback", ""},               // a present, empty value is a value
      {"Long", "", std::string(254, 'L')},
      {"Later", "x", "x"},  // only in a later duplicate of the section
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(GetIniString(m_state, c.key, c.defaultValue), c.expected)
        << c.key << "/" << c.defaultValue;
  }
  // A default longer than 254 characters is cut to 254, the same limit the Long value meets.
  EXPECT_EQ(GetIniString(m_state, "Missing", std::string(300, 'd')), std::string(254, 'd'));
}

TEST_F(IniFileTest, IntegerReads) {
  SetIniFile(m_state, "Edition", R"(C:\Quenvale\veldrin.ini)");
  static const struct {
    const char* key;
    int16_t defaultValue;
    int16_t expected;
  } kCases[] = {
      {"Count", 0, 42}, {"Negative", 0, -12}, {"Word", 9, 9},
      {"Empty", 9, 9},  {"Missing", -3, -3},  {"Huge", 0, 32767},
  };
  // A number followed by text gives its leading digits (42), and a word or an empty value falls
  // back to the default. 99999 is clamped to 32767, the int16_t maximum.
  for (const auto& c : kCases)
    EXPECT_EQ(GetIniInt(m_state, c.key, c.defaultValue), c.expected) << c.key;
}

TEST_F(IniFileTest, ReadIniSelectsAndReads) {
  EXPECT_EQ(ReadIni(m_state, R"(C:\Quenvale\VELDRIN.INI)", "EDITION", "DatabasesPath"),
            R"(C:\Quenvale\Databases)");
  // The section is kept as the caller wrote it, not as the file writes it.
  EXPECT_EQ(m_state.iniSection, "EDITION");
  EXPECT_EQ(ReadIni(m_state, R"(C:\Quenvale\missing.ini)", "Edition", "DatabasesPath"), "");
  // The failed ReadIni still switched the selection to missing.ini, so Count from veldrin.ini is
  // no longer found and the default 4 comes back.
  EXPECT_EQ(GetIniInt(m_state, "Count", 4), 4);  // a missing file reads as an empty one
}

TEST_F(IniFileTest, ChangesOnDiskAreSeen) {
  SetIniFile(m_state, "Edition", R"(C:\Quenvale\veldrin.ini)");
  EXPECT_EQ(GetIniInt(m_state, "Count", 0), 42);
  // The file is rewritten after selection, and the next read must give 7, so nothing read earlier
  // may be reused.
  m_tree.file("c/Quenvale/Veldrin.ini", "[Edition]\nCount=7\n");
  EXPECT_EQ(GetIniInt(m_state, "Count", 0), 7);
}

// The expectations say a byte-order mark is skipped and a lone CR ends a line. A header missing
// its "]" still opens the section, the first of duplicate keys wins, and keys before any section
// belong to none.
TEST_F(IniFileTest, DamagedFilesReadAsTheyWould) {
  using namespace std::string_literals;
  std::string hugeLine(100 * 1024, 'h');
  static const struct {
    const char* name;
    std::string bytes;
    const char* key;
    std::string expected;
  } kCases[] = {
      {"byte-order mark", "\xEF\xBB\xBF[Edition]\r\nKey=v\r\n", "Key", "v"},
      {"CR only", "[Edition]\rKey=v\rOther=w", "Other", "w"},
      {"100 KB value cut to 254", "[Edition]\nKey=" + hugeLine + "\n", "Key",
       std::string(254, 'h')},
      {"100 KB line before the key", "[Edition]\nJunk" + hugeLine + "\nKey=v\n", "Key", "v"},
      {"binary bytes", "\0\x01\xff[Edition]\n[Edition]\nKey=\x80\x81\n"s, "Key", "\x80\x81"},
      {"header without bracket", "[Edition\nKey=v", "Key", "v"},
      {"duplicate keys", "[Edition]\nKey=first\nKey=second\n", "Key", "first"},
      {"no sections at all", "Key=v\n", "Key", "dflt"},
  };
  // Each case overwrites damaged.ini and selects it again, so no case sees an earlier one's bytes.
  for (const auto& c : kCases) {
    m_tree.file("c/Quenvale/damaged.ini", c.bytes);
    SetIniFile(m_state, "Edition", R"(C:\Quenvale\damaged.ini)");
    EXPECT_EQ(GetIniString(m_state, c.key, "dflt"), c.expected) << c.name;
  }
}

TEST_F(IniFileTest, SelectionTestsTheFolder) {
  SetIniFile(m_state, "Edition", R"(C:\Quenvale\veldrin.ini)");
  // Selecting runs the folder test once and records the folder upper-cased with a final backslash,
  // the form FolderOf gives.
  EXPECT_EQ(m_state.testedFolders, (std::vector<std::string>{R"(C:\QUENVALE\)"}));
  EXPECT_TRUE(m_state.iniReady);
}

}  // namespace
}  // namespace veldiag::fileaccess
