/*
 * Checks prettyNameOf against a table of os-release texts covering quoting, escapes, CR LF,
 * repeated keys and near-miss keys, and checks hostKernel on the host the test runs on.
 */
#include "platform/posix/host_system.h"

#include <gtest/gtest.h>

namespace veldiag::platform {
namespace {

TEST(HostSystemTest, PrettyNameOfOsRelease) {
  static const struct {
    const char* name;
    const char* text;
    const char* expected;
  } kCases[] = {
      {"double quotes",
       "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\nID=debian\n",
       "Debian GNU/Linux 12 (bookworm)"},
      {"single quotes, CR LF", "ID=x\r\nPRETTY_NAME='Some Linux 1.0'\r\n", "Some Linux 1.0"},
      {"unquoted", "PRETTY_NAME=Plain\n", "Plain"},
      {"escapes inside double quotes", "PRETTY_NAME=\"A \\\"B\\\" \\\\ C\"\n", "A \"B\" \\ C"},
      {"the last assignment wins", "PRETTY_NAME=\"one\"\nPRETTY_NAME=\"two\"", "two"},
      {"comment and other keys only", "# PRETTY_NAME=\"no\"\nNAME=x\nPRETTY_NAMES=y\n", ""},
      {"empty", "", ""},
  };
  // Each case's name is printed with a failure so the failing case can be identified.
  for (const auto& c : kCases) {
    EXPECT_EQ(prettyNameOf(c.text), c.expected) << c.name;
  }
}

TEST(HostSystemTest, KernelNamesTheSystemAndItsRelease) {
  const std::string kernel = hostKernel();
  // Holds only on a Linux host.
  EXPECT_TRUE(kernel.starts_with("Linux ")) << kernel;
  // Longer than "Linux " means the release part is not empty.
  EXPECT_GT(kernel.size(), 6u);
}

}  // namespace
}  // namespace veldiag::platform
