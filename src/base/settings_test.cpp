/*
 * Checks the lookup order of Settings with a fake environment, so the real process environment
 * cannot change the outcome, and checks the variable names built from keys.
 */
#include "base/settings.h"

#include <gtest/gtest.h>

#include <map>

namespace veldiag {
namespace {

Settings::EnvironmentLookup fakeEnvironment(std::map<std::string, std::string> values) {
  // Captures the map by value, so the lambda stays valid after the argument is gone.
  return [values](const std::string& name) -> std::optional<std::string> {
    auto found = values.find(name);
    if (found == values.end()) return std::nullopt;
    return found->second;
  };
}

TEST(SettingsTest, EnvironmentThenFileThenDefault) {
  const char* file =
      "ftp_host = top.example\r\n"
      "[veldiag]\r\n"
      "ftp_host = file.example\r\n"
      "support_email = \"help@example.org\"\r\n"
      "[other]\r\n"
      "web_host = wrong.example\r\n";
  // ftp_host appears both before any header and in [veldiag]; the [veldiag] value wins because
  // lookup searches that section first. web_host lives in [other], which is never read.
  Settings settings(file, fakeEnvironment({{"VELDIAG_SUPPORT_EMAIL", "env@example.org"},
                                           {"VELDIAG_DRIVE_C", ""}}));
  static const struct {
    const char* key;
    const char* expected;
  } kCases[] = {
      {"ftp_host", "file.example"},          // the [veldiag] section before keys at the top
      {"FTP_HOST", "file.example"},          // keys without regard to case
      {"support_email", "env@example.org"},  // the environment wins
      {"web_host", "fallback"},              // other sections are not settings
      {"drive_c", ""},                       // an empty environment value still counts
      {"missing", "fallback"},
  };
  for (const auto& c : kCases) EXPECT_EQ(settings.get(c.key, "fallback"), c.expected) << c.key;
  EXPECT_TRUE(settings.has("drive_c"));
  EXPECT_FALSE(settings.has("drive_d"));
}

TEST(SettingsTest, KeysBeforeAnySectionCount) {
  // Only the nameless section holds cipher_key, so it is the fallback search of that section that
  // finds it.
  Settings settings("cipher_key = abc\n", fakeEnvironment({}));
  EXPECT_EQ(settings.get("cipher_key"), "abc");
}

TEST(SettingsTest, EnvironmentNames) {
  EXPECT_EQ(environmentNameOf("ftp_host"), "VELDIAG_FTP_HOST");
  EXPECT_EQ(environmentNameOf("drive-c"), "VELDIAG_DRIVE_C");
}

}  // namespace
}  // namespace veldiag
