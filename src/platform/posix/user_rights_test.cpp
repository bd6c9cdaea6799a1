/*
 * Checks hasAdminRights against a table: user 0 passes with no groups, a sudo, wheel or admin
 * group passes for any other user, and near names (other case, an extra or a missing letter) do
 * not.
 */
#include "platform/posix/user_rights.h"

#include <gtest/gtest.h>

namespace veldiag::platform {
namespace {

TEST(UserRightsTest, RootOrAnAdministratorsGroup) {
  static const struct {
    const char* name;
    uint32_t user;
    std::vector<std::string> groups;
    bool expected;
  } kCases[] = {
      {"root without groups", 0, {}, true},
      {"sudo", 1000, {"users", "sudo"}, true},
      {"wheel", 1000, {"wheel"}, true},
      {"admin", 1000, {"admin", "users"}, true},
      {"ordinary user", 1000, {"users", "audio", "plugdev"}, false},
      {"no groups", 1000, {}, false},
      {"names compare exactly", 1000, {"Sudo", "wheels", "adm"}, false},
  };
  for (const auto& c : kCases) {
    // The case name is printed with any failure, so a bad row can be found.
    EXPECT_EQ(hasAdminRights(c.user, c.groups), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace veldiag::platform
