// The installation value made from the --install argument: Windows path text as it is, a host
// folder turned into the Windows text start-up would have built for it.
#include "fileaccess/installation.h"

#include <gtest/gtest.h>

#include "fileaccess/access_test_fixture.h"

namespace veldiag::fileaccess {
namespace {

class InstallationTest : public AccessTest {};

TEST_F(InstallationTest, FromTheInstallArgument) {
  const struct {
    std::string given;
    std::string appPath;
  } kCases[] = {
      {R"(C:\Quenvale)", R"(C:\Quenvale)"},
      {R"(c:\quenvale)", R"(c:\quenvale)"},
      {R"(\\FileServer\Quen\Quenvale)", R"(\\FileServer\Quen\Quenvale)"},
      {under("c/Quenvale").string(), R"(C:\Quenvale)"},
      {under("share/Quenvale").string(), R"(Q:\Quenvale)"},
  };
  for (const auto& c : kCases) {
    Installation installation = Installation::fromArgument(c.given, env());
    EXPECT_EQ(installation.appPath, c.appPath) << c.given;
    EXPECT_EQ(installation.databasesPath, c.appPath + "\\Databases") << c.given;
    EXPECT_EQ(installation.productDatabasesPath(), c.appPath + "\\Databases\\Quenvale") << c.given;
    EXPECT_EQ(installation.env, &env()) << c.given;
    AccessState state(installation);
    EXPECT_EQ(state.appPath, c.appPath) << c.given;
    EXPECT_EQ(state.env, &env()) << c.given;
  }
}

}  // namespace
}  // namespace veldiag::fileaccess
