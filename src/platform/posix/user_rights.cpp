// See user_rights.h.
#include "platform/posix/user_rights.h"

#include <grp.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>

namespace veldiag::platform {
namespace {

// The name of group gid, "" when the host has none.
std::string groupName(gid_t gid) {
  // getgrgid_r writes the group's strings into this buffer, starting at 1024 bytes.
  std::vector<char> buffer(1024);
  while (true) {
    struct group entry {};
    struct group* found = nullptr;
    const int err = ::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found);
    // ERANGE means the buffer was too small: it is doubled (1024, 2048, …) until it reaches 1 MiB,
    // after which the error ends the loop with "".
    if (err == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    // An unknown gid gives err 0 with found null, and so "".
    return err == 0 && found != nullptr && found->gr_name != nullptr ? found->gr_name : "";
  }
}

}  // namespace

bool hasAdminRights(uint32_t effectiveUserId, const std::vector<std::string>& groupNames) {
  if (effectiveUserId == 0) return true;
  return std::any_of(groupNames.begin(), groupNames.end(), [](const std::string& name) {
    return std::any_of(std::begin(kAdminGroups), std::end(kAdminGroups),
                       [&](const char* admin) { return name == admin; });
  });
}

bool currentUserHasAdminRights() {
  // getgroups(0, nullptr) gives the count; a negative count from an error becomes an empty list.
  std::vector<gid_t> groups(size_t(std::max(::getgroups(0, nullptr), 0)));
  const int count = ::getgroups(int(groups.size()), groups.data());
  // The second call may report fewer groups, or -1; the vector is cut to what was filled.
  groups.resize(size_t(std::max(count, 0)));
  // Added because getgroups need not include the effective group.
  groups.push_back(::getegid());
  std::vector<std::string> names;
  for (gid_t gid : groups) {
    std::string name = groupName(gid);
    // Groups without a name are left out, so they can never match an administrators' group.
    if (!name.empty()) names.push_back(std::move(name));
  }
  return hasAdminRights(uint32_t(::geteuid()), names);
}

}  // namespace veldiag::platform
