/*
 * Tests of RegistryText: parsing the text form of a Wine registry file and looking up string and
 * DWORD values by key and value name. The sample text mixes a header, option lines, time stamps,
 * typed values, escapes and continued hex lines. The tests check that only string and dword values
 * come back, each from its own lookup. Damaged files are either refused as unsupported or read as
 * far as their good lines allow. Reading from a host path adds a NotFound status for a missing
 * file.
 */
#include "environment/registry_text.h"

#include <gtest/gtest.h>

#include "platform/testing/test_folder.h"

namespace veldiag::environment {
namespace {

// Key paths are written with single backslashes here, while the file doubles them.
constexpr std::string_view kNt = "Software\\Microsoft\\Windows NT\\CurrentVersion";

// Written as a prefix's system.reg is: header, option lines, keys with their time stamps.
constexpr std::string_view kSystemReg =
    "WINE REGISTRY Version 2\n"
    ";; All keys relative to \\\\Machine\n"
    "\n"
    "#arch=win32\n"
    "\n"
    "[Software\\\\Microsoft\\\\Windows NT\\\\CurrentVersion] 1700000000\n"
    "#time=1da0b2c3d4e5f60\n"
    "\"CSDVersion\"=\"Service Pack 3\"\n"
    "\"CurrentBuildNumber\"=\"2600\"\n"
    "\"CurrentVersion\"=\"5.1\"\n"
    "\"InstallDate\"=dword:4a5b6c7d\n"
    "\"DigitalProductId\"=hex:a4,00,00,00,03,00,00,00,30,30,30,30,30,2d,30,30,30,2d,30,\\\n"
    "  30,30,30,30,30,30,2d,30,30,30,30,30\n"
    "\"PathName\"=str(2):\"C:\\\\windows\"\n"
    "\"ProductName\"=\"Microsoft Windows XP\"\n"
    "\"Quoted\"=\"say \\\"hi\\\"\\tnow\\x00e9\"\n"
    "@=\"default text\"\n"
    "\n"
    "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion] 1700000000\n"
    "\"VersionNumber\"=\"4.10.2222\"\n"
    "\"Bad\"=dword:zz\n"
    "\"Long\"=dword:123456789\n";

// Key and value names match in any case.
TEST(RegistryTextTest, LooksUpStringsAndNumbersIgnoringCase) {
  Result<RegistryText> reg = RegistryText::parse(kSystemReg);
  ASSERT_TRUE(reg.isOk()) << reg.status().toString();
  EXPECT_EQ(reg->stringValue(kNt, "CurrentVersion"), "5.1");
  EXPECT_EQ(reg->stringValue(kNt, "CurrentBuildNumber"), "2600");
  EXPECT_EQ(reg->stringValue(kNt, "CSDVersion"), "Service Pack 3");
  EXPECT_EQ(reg->stringValue("SOFTWARE\\microsoft\\windows nt\\currentversion", "productname"),
            "Microsoft Windows XP");
  EXPECT_EQ(reg->stringValue("Software\\Microsoft\\Windows\\CurrentVersion", "VersionNumber"),
            "4.10.2222");
  // A dword value is read from its hex digits.
  EXPECT_EQ(reg->dwordValue(kNt, "InstallDate"), 0x4a5b6c7du);
  // A str(2) value is read as a string, with its doubled backslashes reduced to one.
  EXPECT_EQ(reg->stringValue(kNt, "PathName"), "C:\\windows");
  // The quote, tab and \x escapes are turned into the characters listed in the expectation.
  EXPECT_EQ(reg->stringValue(kNt, "Quoted"), "say \"hi\"\tnow\xc3\xa9");
  // The @ line is the key's default value, looked up with an empty name.
  EXPECT_EQ(reg->stringValue(kNt, ""), "default text");
  // The continued hex value did not spill into the next lines.
  EXPECT_EQ(reg->stringValue(kNt, "DigitalProductId"), std::nullopt);
  EXPECT_EQ(reg->stringValue(kNt, "ProductName"), "Microsoft Windows XP");
  // Kinds do not mix; missing keys, values and malformed numbers give nothing.
  EXPECT_EQ(reg->dwordValue(kNt, "CurrentVersion"), std::nullopt);
  EXPECT_EQ(reg->stringValue(kNt, "InstallDate"), std::nullopt);
  EXPECT_EQ(reg->stringValue(kNt, "Missing"), std::nullopt);
  EXPECT_EQ(reg->stringValue("Software\\Microsoft", "CurrentVersion"), std::nullopt);
  // "zz" is not hex, so no number is read.
  EXPECT_EQ(reg->dwordValue("Software\\Microsoft\\Windows\\CurrentVersion", "Bad"), std::nullopt);
  // Nine hex digits do not fit in 32 bits, so no value is returned.
  EXPECT_EQ(reg->dwordValue("Software\\Microsoft\\Windows\\CurrentVersion", "Long"), std::nullopt);
}

TEST(RegistryTextTest, DamagedTextKeepsWhatItCan) {
  struct Case {
    const char* what;
    std::string_view text;
    bool parses;
    std::optional<std::string> version;
  };
  // Only an empty text or a different header is refused. Every other damage drops the broken line
  // and keeps the rest.
  const Case cases[] = {
      {"empty", "", false, std::nullopt},
      {"other header", "REGEDIT4\n[Software\\\\A]\n\"V\"=\"1\"\n", false, std::nullopt},
      {"value before any key", "WINE REGISTRY Version 2\n\"CurrentVersion\"=\"5.1\"\n", true,
       std::nullopt},
      {"unclosed key line",
       "WINE REGISTRY Version 2\n[Software\\\\Microsoft\\\\Windows NT\\\\CurrentVersion\n"
       "\"CurrentVersion\"=\"5.1\"\n",
       true, std::nullopt},
      {"unclosed value, then a good one",
       "WINE REGISTRY Version 2\r\n[Software\\\\Microsoft\\\\Windows NT\\\\CurrentVersion] 1\r\n"
       "\"CurrentVersion\"=\"5.\r\n\"CurrentVersion\"=\"6.1\"\r\n",
       true, "6.1"},
      {"continuation at the end of the file",
       "WINE REGISTRY Version 2\n[Software\\\\Microsoft\\\\Windows NT\\\\CurrentVersion] 1\n"
       "\"CurrentVersion\"=\"5.1\"\n\"X\"=hex:00,\\",
       true, "5.1"},
      {"escape at the end of the file",
       "WINE REGISTRY Version 2\n[Software\\\\Microsoft\\\\Windows NT\\\\CurrentVersion] 1\n"
       "\"CurrentVersion\"=\"5.1\\",
       true, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Result<RegistryText> reg = RegistryText::parse(c.text);
    // A refused text must fail, and a damaged one must still parse.
    ASSERT_EQ(reg.isOk(), c.parses);
    if (!c.parses) {
      // A refusal reports kUnsupported rather than a parse error.
      EXPECT_EQ(reg.status().code(), StatusCode::kUnsupported);
      continue;
    }
    // An unclosed key line means no key is open, so its value is lost. An unclosed value is
    // dropped, and the next line, with CRLF endings, still gives 6.1.
    EXPECT_EQ(reg->stringValue(kNt, "CurrentVersion"), c.version);
  }
}

TEST(RegistryTextTest, ReadsHostFiles) {
  platform::testing::TestFolder folder;
  Result<RegistryText> reg = RegistryText::read(folder.file("system.reg", kSystemReg));
  ASSERT_TRUE(reg.isOk());
  EXPECT_EQ(reg->stringValue(kNt, "CurrentVersion"), "5.1");
  // A missing host file gives kNotFound rather than kUnsupported.
  EXPECT_EQ(RegistryText::read(folder / "missing.reg").status().code(), StatusCode::kNotFound);
}

}  // namespace
}  // namespace veldiag::environment
