// Finds the host names behind path components written in any letter case, as a Windows file
// system would: an exact match first, else a name equal without regard to case (the first such
// name in NTFS order when the host folder holds several). Listings of the folders it looks into are
// cached so that resolving many paths in one tree stays close to the cost of a stat call.
//
// The cache is kept correct in two ways. Changes made through this program call forget() for the
// folder they change (the host's folder time stamps are too coarse to notice a change made in the
// same clock tick). Changes by others are caught when a lookup misses (the folder is re-listed if
// its time stamp moved) or when the resolved path turns out not to exist (the listings along it are
// dropped and the walk is repeated once).
//
// One resolver serves every thread of the process (the host's): a mutex guards the cache, so two
// runs on two threads may resolve paths at once.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace veldiag::platform {

class CaseResolver {
 public:
  // root must exist; components are plain names (no separators, no "." or "..").
  // Components that exist are replaced by their host names; from the first that does not, the
  // rest are appended as given (so a new file or folder is created with the case it was given).
  std::filesystem::path resolve(const std::filesystem::path& root,
                                const std::vector<std::string>& components);

  // Drops the cached listing of hostFolder, and with andBelow of every folder below it (after a
  // folder was renamed or removed).
  void forget(const std::filesystem::path& hostFolder, bool andBelow = false);
  void forgetAll();

  // Counters for tests and benchmarks.
  size_t listingsRead() const { return m_listingsRead.load(); }

 private:
  struct Listing {
    timespec modified{};
    ino_t inode = 0;
    // Upper-case name -> host names with that upper-case form, in NTFS order.
    std::unordered_map<std::string, std::vector<std::string>> byUpperName;
  };

  static std::optional<std::string> pick(const Listing& listing, const std::string& name);
  std::optional<std::string> lookup(const std::string& folder, const std::string& name, bool fresh);
  const Listing* readListing(const std::string& folder);

  std::mutex m_mutex;
  std::unordered_map<std::string, Listing> m_listings;
  std::atomic<size_t> m_listingsRead{0};
};

}  // namespace veldiag::platform
