/*
 * Tests the Windows version logic in two ways: the label text for each version triple, and the
 * version read from a machine registry. The registry is read both as parsed registry text and
 * through an Env whose Wine prefix holds the same text as system.reg, and the two reads must
 * agree. A third test passes good, damaged, cut, empty, missing and 64-bit prefixes through
 * windowsVersionOfMachine and osVersionText. The helpers ntKey and key95 build key sections that
 * the cases concatenate after kHeader.
 */
#include "environment/os_version.h"

#include <gtest/gtest.h>

#include "platform/posix/posix_env.h"
#include "platform/testing/test_env.h"
#include "platform/testing/test_folder.h"

namespace veldiag::environment {
namespace {

// The table covers every label, unnamed versions in both families, and the platform ids 0 and 3,
// which both give "Failed".
TEST(OsVersionTest, TextOfEachVersion) {
  static const struct {
    WindowsVersion version;
    const char* expected;
  } kCases[] = {
      {{1, 4, 0}, "95"},     {{1, 4, 10}, "98"},  // also 98 Second Edition
      {{1, 4, 90}, ""},                           // Me
      {{1, 4, 3}, ""},       {{2, 3, 51}, "3.51"},  {{2, 3, 10}, "3.51"},
      {{2, 4, 0}, "4.0"},    {{2, 5, 0}, "2000"},   {{2, 5, 1}, "WinXP/.NET Server"},
      {{2, 5, 2}, ""},       {{2, 6, 1}, ""},       {{2, 10, 0}, ""},
      {{0, 5, 1}, "Failed"}, {{3, 5, 1}, "Failed"},
  };
  for (const auto& c : kCases) {
    // The streamed message names the failing triple, because the table rows have no names of their
    // own.
    EXPECT_EQ(osVersionText(c.version), c.expected)
        << c.version.platformId << " " << c.version.major << "." << c.version.minor;
  }
}

// Every registry text in these tests begins with this header; the "damaged" prefix below begins
// with another first line and expects "Failed".
constexpr std::string_view kHeader =
    "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n";

// Builds a key line with backslashes doubled, as the registry file text writes them, followed by a
// number and a #time line, then appends the given values.
std::string ntKey(std::string_view values) {
  return "[Software\\\\Microsoft\\\\Windows NT\\\\CurrentVersion] "
         "1700000000\n#time=1da0b2c3d4e5f60\n" +
         std::string(values);
}
std::string key95(std::string_view values) {
  return "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion] 1700000000\n" + std::string(values);
}

// Notable rows: "Me" reads as {1,4,90} even though its label is ""; "NT version as a number"
// becomes "5" with no dot, so majorMinorOf refuses it; "NT keys first" places the 95 key earlier
// in the text to show that file order does not decide.
TEST(OsVersionTest, VersionFromTheMachineRegistry) {
  static const struct {
    const char* name;
    std::string text;
    WindowsVersion expected;
  } kCases[] = {
      {"XP", ntKey("\"CurrentBuildNumber\"=\"2600\"\n\"CurrentVersion\"=\"5.1\"\n"), {2, 5, 1}},
      {"2000", ntKey("\"CurrentVersion\"=\"5.0\"\n"), {2, 5, 0}},
      {"NT 4", ntKey("\"CurrentVersion\"=\"4.0\"\n"), {2, 4, 0}},
      {"7", ntKey("\"CurrentVersion\"=\"6.1\"\n"), {2, 6, 1}},
      {"10: the numbers win over the text",
       ntKey("\"CurrentMajorVersionNumber\"=dword:0000000a\n"
             "\"CurrentMinorVersionNumber\"=dword:00000000\n\"CurrentVersion\"=\"6.3\"\n"),
       {2, 10, 0}},
      {"only one number: the text",
       ntKey("\"CurrentMajorVersionNumber\"=dword:0000000a\n"
             "\"CurrentVersion\"=\"5.1\"\n"),
       {2, 5, 1}},
      {"98 SE",
       key95("\"VersionNumber\"=\"4.10.2222\"\n\"SubVersionNumber\"=\" A \"\n"),
       {1, 4, 10}},
      {"95", key95("\"VersionNumber\"=\"4.0.950\"\n"), {1, 4, 0}},
      {"Me", key95("\"VersionNumber\"=\"4.90.3000\"\n"), {1, 4, 90}},
      {"NT keys first",
       key95("\"VersionNumber\"=\"4.10.2222\"\n") + ntKey("\"CurrentVersion\"=\"5.0\"\n"),
       {2, 5, 0}},
      {"unreadable NT text: the 95 keys",
       ntKey("\"CurrentVersion\"=\"five\"\n") + key95("\"VersionNumber\"=\"4.10.2222\"\n"),
       {1, 4, 10}},
      {"NT version as a number", ntKey("\"CurrentVersion\"=dword:00000005\n"), {0, 0, 0}},
      {"no minor", ntKey("\"CurrentVersion\"=\"5\"\n"), {0, 0, 0}},
      {"no version keys", ntKey("\"ProductName\"=\"Microsoft Windows XP\"\n"), {0, 0, 0}},
      {"nothing", "", {0, 0, 0}},
  };
  // Each registry as text, and as the prefix's system.reg that the Env reads.
  platform::testing::TestFolder tree;
  // Each case is checked twice, through RegistryText::parse and through an Env reading the
  // prefix's system.reg, and both must give the same triple.
  for (const auto& c : kCases) {
    const std::string text = std::string(kHeader) + c.text;
    Result<platform::RegistryText> registry = platform::RegistryText::parse(text);
    ASSERT_TRUE(registry.isOk()) << c.name;
    EXPECT_EQ(windowsVersionOf(*registry), c.expected) << c.name;
    // One folder is reused, so every iteration overwrites the same system.reg before a new Env is
    // built for it.
    platform::testing::writeBytes(tree / "system.reg", text);
    platform::HostConfig config;
    config.winePrefix = tree.path();
    EXPECT_EQ(windowsVersionOfMachine(*platform::testing::mappedEnv(config)), c.expected) << c.name;
  }
}

// The machine's version as the run's Env reads it from its Wine prefix.
TEST(OsVersionTest, PrefixWithoutAReadableRegistryFails) {
  // Each subfolder is a separate prefix, and the case table below picks one of them by name.
  platform::testing::TestFolder tree;
  tree.file("xp/system.reg", std::string(kHeader) + ntKey("\"CurrentVersion\"=\"5.1\"\n"));
  tree.file("damaged/system.reg", "REGEDIT4\n" + ntKey("\"CurrentVersion\"=\"5.1\"\n"));
  tree.file("cut/system.reg", std::string(kHeader) + "[Software\\\\Microsoft\\\\Win");
  tree.folder("empty");
  // A folder named system.reg stands where the file is expected, so the registry cannot be read as
  // a file.
  tree.folder("folder/system.reg");
  // A 64-bit prefix: the product's view (Wow6432Node) holds other values of the version key.
  tree.file("win64/system.reg",
            std::string(kHeader) + "#arch=win64\n" + ntKey("\"CurrentVersion\"=\"5.0\"\n") +
                "[Software\\\\Wow6432Node\\\\Microsoft\\\\Windows NT\\\\CurrentVersion] "
                "1700000000\n\"SystemRoot\"=\"C:\\\\windows\"\n");
  // For win64 the expected "2000" comes from the "5.0" in the plain key, even though the
  // Wow6432Node copy of the key holds no version value.
  static const struct {
    const char* prefix;  // "": none
    const char* expected;
  } kCases[] = {
      {"xp", "WinXP/.NET Server"}, {"win64", "2000"},    {"damaged", "Failed"}, {"cut", "Failed"},
      {"empty", "Failed"},         {"folder", "Failed"}, {"missing", "Failed"}, {"", "Failed"},
  };
  for (const auto& c : kCases) {
    platform::HostConfig config;
    // The "" case leaves winePrefix unset, while "missing" names a subfolder that was never
    // created.
    if (*c.prefix != '\0') config.winePrefix = tree / c.prefix;
    auto env = platform::testing::mappedEnv(config);
    EXPECT_EQ(osVersionText(windowsVersionOfMachine(*env)), c.expected) << c.prefix;
  }
}

}  // namespace
}  // namespace veldiag::environment
