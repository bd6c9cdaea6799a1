// The folder permission test: once per folder and run (the run's AccessState keeps the list and
// the Env the test goes through), the program proves it can create, write, read back and delete a
// small file ("test.dat") in a folder before it relies on it, and remembers the folders that passed
// under their canonical text (upper case, network form, ending in "\"). Also the canonical form
// itself and the network name of a mapped drive it uses.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "fileaccess/access_state.h"
#include "platform/env.h"

namespace veldiag::fileaccess {

// Tests the folder of path (FolderOf). True means usable or not tested (the folder does not exist,
// passed before, or with onlyUnderApp lies outside AppPath); false means a step failed or another
// test is running. A folder that failed is tested again at its next use.
bool TestFolderAccess(AccessState& state, std::string_view path, bool onlyUnderApp);

// Upper case, the drive replaced by its network name where it has one, ending in "\", doubled
// separators as one (the leading pair of a network path kept).
std::string CanonicalFolder(platform::Env& env, std::string_view path);

// The network name of a mapped drive ("X:") as the platform call leaves it in its buffer: the
// name ("\\server\share"), its terminating NUL, then blanks up to 255 characters; "" for a local or
// unknown drive, or a name that does not fit. CanonicalFolder trims it.
std::string GetNetworkName(platform::Env& env, std::string_view drive);

// The whole part of (high - low + 1) * r + low for a random r in [0, 1), as a 16-bit number.
int16_t RandomBetween(AccessState& state, int16_t low, int16_t high);

}  // namespace veldiag::fileaccess
