/*
 * Exercises RegistryText, which parses the text of a Wine registry file and answers lookups by key
 * path and value name, and then PosixEnv::registryValue, which reads a prefix's system.reg or
 * user.reg through it. The first three tests cover parsing: the header check, doubled backslashes
 * in key names, string escapes, dword and hex values, continued lines, damaged lines, and reading
 * from a host file. RegistryValueTest then builds whole prefixes in one folder tree and checks
 * which file is read for each hive. It also checks how a 64-bit prefix redirects a 32-bit
 * program's machine keys to Wow6432Node, falling back to the plain key for values missing there.
 * The last test shows the Env re-reading the file as it changes.
 */
#include "platform/posix/registry_text.h"

#include <gtest/gtest.h>

#include "platform/posix/posix_env.h"
#include "platform/testing/test_env.h"
#include "platform/testing/test_folder.h"

namespace veldiag::platform {
namespace {

// Key paths are passed to lookups with single backslashes, while the file text doubles them, so
// parsing must undo the doubling in key names.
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

TEST(RegistryTextTest, LooksUpStringsAndNumbersIgnoringCase) {
  // parse works on the text alone; reading the file from the host is left to read.
  Result<RegistryText> reg = RegistryText::parse(kSystemReg);
  ASSERT_TRUE(reg.isOk()) << reg.status().toString();
  // A lookup names the key as callers write it, with single backslashes, and the value without
  // quotes.
  EXPECT_EQ(reg->stringValue(kNt, "CurrentVersion"), "5.1");
  EXPECT_EQ(reg->stringValue(kNt, "CurrentBuildNumber"), "2600");
  EXPECT_EQ(reg->stringValue(kNt, "CSDVersion"), "Service Pack 3");
  // Both the key path and the value name compare without regard to case.
  EXPECT_EQ(reg->stringValue("SOFTWARE\\microsoft\\windows nt\\currentversion", "productname"),
            "Microsoft Windows XP");
  EXPECT_EQ(reg->stringValue("Software\\Microsoft\\Windows\\CurrentVersion", "VersionNumber"),
            "4.10.2222");
  // A dword comes back as a number: dword:4a5b6c7d gives 0x4a5b6c7d.
  EXPECT_EQ(reg->dwordValue(kNt, "InstallDate"), 0x4a5b6c7du);
  // A typed str(N): value is still a string, with its doubled backslash undone.
  EXPECT_EQ(reg->stringValue(kNt, "PathName"), "C:\\windows");
  // The escapes \" and \t are undone, and the \x00e9 escape comes back as the UTF-8 bytes of that
  // code point.
  EXPECT_EQ(reg->stringValue(kNt, "Quoted"), "say \"hi\"\tnow\xc3\xa9");
  // An empty value name reaches the key's @ default value.
  EXPECT_EQ(reg->stringValue(kNt, ""), "default text");
  // The continued hex value did not spill into the next lines.
  EXPECT_EQ(reg->stringValue(kNt, "DigitalProductId"), std::nullopt);
  // PathName and ProductName follow the two-line hex value, so finding both shows parsing resumed
  // on the right line.
  EXPECT_EQ(reg->stringValue(kNt, "ProductName"), "Microsoft Windows XP");
  // Kinds do not mix; missing keys, values and malformed numbers give nothing.
  EXPECT_EQ(reg->dwordValue(kNt, "CurrentVersion"), std::nullopt);
  // A dword is not offered as a string, just as a string is not offered as a dword.
  EXPECT_EQ(reg->stringValue(kNt, "InstallDate"), std::nullopt);
  EXPECT_EQ(reg->stringValue(kNt, "Missing"), std::nullopt);
  // Lookup is by the whole key path: a path that is only the start of a stored key holds no
  // values.
  EXPECT_EQ(reg->stringValue("Software\\Microsoft", "CurrentVersion"), std::nullopt);
  // "zz" is not hexadecimal, so the value is dropped and nothing else in the key is lost.
  EXPECT_EQ(reg->dwordValue("Software\\Microsoft\\Windows\\CurrentVersion", "Bad"), std::nullopt);
  // Nine hex digits do not fit in 32 bits, so the value gives nothing rather than being cut down.
  EXPECT_EQ(reg->dwordValue("Software\\Microsoft\\Windows\\CurrentVersion", "Long"), std::nullopt);
  // The Env's form: strings as they are, numbers in decimal, bytes not at all.
  EXPECT_EQ(reg->valueText(kNt, "CurrentVersion"), "5.1");
  EXPECT_EQ(reg->valueText(kNt, "PathName"), "C:\\windows");
  // 0x4a5b6c7d = 74·2^24 + 91·2^16 + 108·2^8 + 125 = 1247505533.
  EXPECT_EQ(reg->valueText(kNt, "InstallDate"), "1247505533");
  EXPECT_EQ(reg->valueText(kNt, "DigitalProductId"), std::nullopt);
  EXPECT_EQ(reg->valueText(kNt, "Missing"), std::nullopt);
  // The architecture comes from the #arch option line before the first key.
  EXPECT_FALSE(reg->isWin64());  // "#arch=win32"
}

TEST(RegistryTextTest, DamagedTextKeepsWhatItCan) {
  struct Case {
    const char* what;
    std::string_view text;
    bool parses;
    std::optional<std::string> version;
  };
  // Only the empty text and the REGEDIT4 header fail. A value before any key belongs to no key. An
  // unclosed key bracket drops that key, so its value is not found. An unclosed quote on a CRLF
  // line drops only that line, so the next line's 6.1 is kept. A trailing continuation leaves the
  // earlier 5.1 in place. An escape at the very end drops its value.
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
  // Each case is parsed on its own; SCOPED_TRACE names the failing case in the output.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Result<RegistryText> reg = RegistryText::parse(c.text);
    ASSERT_EQ(reg.isOk(), c.parses);
    if (!c.parses) {
      // A text without the Wine header is reported as kUnsupported, not as a parse of nothing.
      EXPECT_EQ(reg.status().code(), StatusCode::kUnsupported);
      continue;
    }
    // A parsed text is still checked, since damage must cost only the broken lines and not the
    // whole key.
    EXPECT_EQ(reg->stringValue(kNt, "CurrentVersion"), c.version);
  }
}

TEST(RegistryTextTest, ReadsHostFiles) {
  testing::TestFolder folder;
  Env& env = testing::systemEnv();
  // The text is written into the test folder, and its path is handed to read through the system
  // Env.
  Result<RegistryText> reg = RegistryText::read(env, folder.file("system.reg", kSystemReg));
  ASSERT_TRUE(reg.isOk());
  EXPECT_EQ(reg->stringValue(kNt, "CurrentVersion"), "5.1");
  // A missing file gives kNotFound, which tells it apart from a file with the wrong header
  // (kUnsupported).
  EXPECT_EQ(RegistryText::read(env, folder / "missing.reg").status().code(), StatusCode::kNotFound);
}

// The Linux Env's registry: the prefix's system.reg (HKLM) and user.reg (HKCU), seen as the
// product, a 32-bit program, sees them.
class RegistryValueTest : public ::testing::Test {
 protected:
  // The header and comment line every test registry starts with; tests append their own #arch
  // line, if any.
  static constexpr std::string_view kHeader =
      "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n";

  // An Env whose Wine prefix is the folder prefix of the tree (none for "").
  std::unique_ptr<PosixEnv> envOf(const std::string& prefix) {
    HostConfig config;
    // An empty name leaves winePrefix empty, so the Env has no prefix at all, unlike "none", which
    // names a folder that holds no registry.
    if (!prefix.empty()) config.winePrefix = m_tree / prefix;
    return testing::mappedEnv(config);
  }

  // One subfolder per prefix (p32, p64, p, none) under this temporary tree.
  testing::TestFolder m_tree;
};

TEST_F(RegistryValueTest, ThirtyTwoAndSixtyFourBitPrefixes) {
  // Setup keys under both names in both prefixes: only a 64-bit prefix redirects.
  const std::string setupKeys =
      "[Software\\\\Quenvale\\\\Setup] 1700000000\n"
      "\"Path\"=\"C:\\\\Program Files\\\\Quenvale\"\n"
      "\"Only64\"=\"plain\"\n"
      "[Software\\\\Wow6432Node\\\\Quenvale\\\\Setup] 1700000000\n"
      "\"Path\"=\"C:\\\\Program Files (x86)\\\\Quenvale\"\n"
      "\"Bytes\"=hex:01,02\n"
      "\"Runs\"=dword:0000002a\n";
  // The version keys Wine keeps once (a Wow6432Node copy holds other values only).
  const std::string versionKeys =
      "[Software\\\\Microsoft\\\\Windows NT\\\\CurrentVersion] 1700000000\n"
      "\"CurrentVersion\"=\"6.3\"\n"
      "\"CurrentMajorVersionNumber\"=dword:0000000a\n"
      "[Software\\\\Wow6432Node\\\\Microsoft\\\\Windows NT\\\\CurrentVersion] 1700000000\n"
      "\"SystemRoot\"=\"C:\\\\windows\"\n";
  // Both prefixes get identical keys and differ only in the #arch line, so any difference in
  // answers comes from the architecture.
  m_tree.file("p32/system.reg", std::string(kHeader) + "#arch=win32\n" + setupKeys + versionKeys);
  m_tree.file("p64/system.reg", std::string(kHeader) + "#arch=win64\n" + setupKeys + versionKeys);
  // Only p64 has a user.reg, and its two copies of Software\Wine differ so that a redirected read
  // would show.
  m_tree.file("p64/user.reg",
              "WINE REGISTRY Version 2\n#arch=win64\n"
              "[Software\\\\Wine] 1700000000\n\"Version\"=\"winxp\"\n"
              "[Software\\\\Wow6432Node\\\\Wine] 1700000000\n\"Version\"=\"win10\"\n");
  constexpr auto kMachine = RegistryHive::kLocalMachine;
  constexpr auto kUser = RegistryHive::kCurrentUser;
  // For p32 each key is read as named. For p64 a machine key is read first under Wow6432Node; a
  // value missing there is looked for under the plain key, which is why the version values still
  // come out as 6.3 and 10. The user hive is read as named in both.
  static const struct {
    const char* prefix;
    RegistryHive hive;
    const char* key;
    const char* value;
    std::optional<std::string> expected;
  } kCases[] = {
      {"p32", kMachine, "Software\\Quenvale\\Setup", "Path", "C:\\Program Files\\Quenvale"},
      {"p32", kMachine, "Software\\Wow6432Node\\Quenvale\\Setup", "Path",
       "C:\\Program Files (x86)\\Quenvale"},
      {"p32", kMachine, "Software\\Quenvale\\Setup", "Runs", std::nullopt},
      {"p64", kMachine, "Software\\Quenvale\\Setup", "Path", "C:\\Program Files (x86)\\Quenvale"},
      {"p64", kMachine, "SOFTWARE\\quenvale\\setup", "path", "C:\\Program Files (x86)\\Quenvale"},
      {"p64", kMachine, "Software\\Wow6432Node\\Quenvale\\Setup", "Path",
       "C:\\Program Files (x86)\\Quenvale"},
      {"p64", kMachine, "Software\\Quenvale\\Setup", "Runs", "42"},  // a number in decimal
      // A value the product's view lacks is looked for under the plain key.
      {"p64", kMachine, "Software\\Quenvale\\Setup", "Only64", "plain"},
      {"p64", kMachine, "Software\\Quenvale\\Setup", "Bytes", std::nullopt},
      {"p64", kMachine, "Software\\Quenvale\\Setup", "Missing", std::nullopt},
      {"p64", kMachine, "Software\\Quenvale\\Other", "Path", std::nullopt},
      // The version keys give one answer in either view.
      {"p32", kMachine, "Software\\Microsoft\\Windows NT\\CurrentVersion", "CurrentVersion", "6.3"},
      {"p64", kMachine, "Software\\Microsoft\\Windows NT\\CurrentVersion", "CurrentVersion", "6.3"},
      {"p64", kMachine, "Software\\Microsoft\\Windows NT\\CurrentVersion",
       "CurrentMajorVersionNumber", "10"},
      // The user's hive is never redirected.
      {"p64", kUser, "Software\\Wine", "Version", "winxp"},
      {"p32", kUser, "Software\\Wine", "Version", std::nullopt},  // no user.reg
      {"p64", kUser, "Software\\Quenvale\\Setup", "Path", std::nullopt},
      // No prefix, or one without a registry.
      {"", kMachine, "Software\\Quenvale\\Setup", "Path", std::nullopt},
      {"none", kMachine, "Software\\Quenvale\\Setup", "Path", std::nullopt},
  };
  // Each case gets a fresh Env, so nothing read for one prefix can carry over to the next.
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.prefix) + " " + c.key + " " + c.value);
    auto env = envOf(c.prefix);
    // registryValue gives a value's text form: strings as stored, dwords in decimal (0x2a gives
    // "42"), and nothing for hex bytes.
    EXPECT_EQ(env->registryValue(c.hive, c.key, c.value), c.expected);
  }
}

// A registry the prefix's programs change while the Env lives is read as it is now; a damaged or
// vanished one gives nothing.
TEST_F(RegistryValueTest, FollowsTheFileAsItChanges) {
  constexpr std::string_view kKey = "Software\\Microsoft\\Windows NT\\CurrentVersion";
  // Builds a complete system.reg whose only value is CurrentVersion, set to the given text.
  auto registry = [&](std::string_view version) {
    return std::string(kHeader) +
           "[Software\\\\Microsoft\\\\Windows NT\\\\CurrentVersion] 1700000000\n"
           "\"CurrentVersion\"=\"" +
           std::string(version) + "\"\n";
  };
  const std::filesystem::path file = m_tree.file("p/system.reg", registry("5.1"));
  auto env = envOf("p");
  EXPECT_EQ(env->registryValue(RegistryHive::kLocalMachine, kKey, "CurrentVersion"), "5.1");
  // A second read of the unchanged file gives the same answer.
  EXPECT_EQ(env->registryValue(RegistryHive::kLocalMachine, kKey, "CurrentVersion"), "5.1");
  // The file is rewritten while the Env lives; the next lookup must see the new value.
  testing::writeBytes(file, registry("10.0"));
  EXPECT_EQ(env->registryValue(RegistryHive::kLocalMachine, kKey, "CurrentVersion"), "10.0");
  // substr removes the Wine header, so the file now starts with REGEDIT4; the lookup then gives
  // nothing rather than the 10.0 read before.
  testing::writeBytes(file, "REGEDIT4\n" + registry("6.1").substr(kHeader.size()));
  EXPECT_EQ(env->registryValue(RegistryHive::kLocalMachine, kKey, "CurrentVersion"), std::nullopt);
  // Restoring a good header makes the file readable again.
  testing::writeBytes(file, registry("6.1"));
  EXPECT_EQ(env->registryValue(RegistryHive::kLocalMachine, kKey, "CurrentVersion"), "6.1");
  std::filesystem::remove(file);
  // Once the file is gone, the value is gone too, with nothing kept from earlier reads.
  EXPECT_EQ(env->registryValue(RegistryHive::kLocalMachine, kKey, "CurrentVersion"), std::nullopt);
}

}  // namespace
}  // namespace veldiag::platform
