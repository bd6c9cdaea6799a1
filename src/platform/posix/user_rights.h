// Whether the user running this program has administrator rights on the host: the effective user
// is root, or the user belongs to one of the groups whose members may administer the machine
// (sudo on Debian and Ubuntu, wheel on Fedora and Arch, admin on older Ubuntu releases).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace veldiag::platform {

// The groups whose members count as administrators.
inline constexpr const char* kAdminGroups[] = {"sudo", "wheel", "admin"};

// True for effective user 0, or when one of groupNames is an administrators' group.
bool hasAdminRights(uint32_t effectiveUserId, const std::vector<std::string>& groupNames);

// The same for this process: its effective user and the names of its effective and
// supplementary groups (a group the host cannot name is skipped).
bool currentUserHasAdminRights();

}  // namespace veldiag::platform
