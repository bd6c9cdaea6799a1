/*
 * Resolves path components against POSIX folders without regard to case. Per folder path it caches
 * a listing that maps each upper-cased name to the host names with that form, stamped with the
 * folder's mtime and inode. resolve() tries the cached names first, then the exact path, then a
 * walk through lookup(), which re-reads a folder's listing on a miss. Public calls hold m_mutex;
 * the private helpers assume it is held.
 */
#include "platform/posix/case_resolver.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

#include "base/text.h"

namespace veldiag::platform {

namespace {

// Past this many cached folders the cache starts over; a walk over a huge tree must not make the
// memory grow without bound.
constexpr size_t kMaxCachedFolders = 20000;

bool sameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Avoids a doubled slash when folder is "/".
std::string joinHost(const std::string& folder, const std::string& name) {
  if (!folder.empty() && folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

}  // namespace

// A cached listing is reused only if both mtime and inode are unchanged; the inode catches a
// folder replaced by another at the same path. A path that is gone or is not a folder loses its
// entry.
const CaseResolver::Listing* CaseResolver::readListing(const std::string& folder) {
  struct stat st;
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    m_listings.erase(folder);
    return nullptr;
  }
  auto found = m_listings.find(folder);
  if (found != m_listings.end() && sameTime(found->second.modified, st.st_mtim) &&
      found->second.inode == st.st_ino) {
    return &found->second;
  }
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) {
    m_listings.erase(folder);
    return nullptr;
  }
  ++m_listingsRead;
  Listing listing;
  listing.modified = st.st_mtim;
  listing.inode = st.st_ino;
  while (dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    listing.byUpperName[toUpper(name)].push_back(std::move(name));
  }
  ::closedir(dir);
  for (auto& [upper, names] : listing.byUpperName) {
    // Sorted, so pick's fallback is the same name on each call: of "Readme" and "README", "README"
    // sorts first.
    if (names.size() > 1) std::sort(names.begin(), names.end());
  }
  // When full, the whole cache starts over.
  if (m_listings.size() >= kMaxCachedFolders) m_listings.clear();
  return &(m_listings[folder] = std::move(listing));
}

// For the name "readme" in a folder holding "Readme" and "README", neither matches exactly, so the
// first in sorted order, "README", is returned.
std::optional<std::string> CaseResolver::pick(const Listing& listing, const std::string& name) {
  auto hit = listing.byUpperName.find(toUpper(name));
  if (hit == listing.byUpperName.end()) return std::nullopt;
  const auto& names = hit->second;
  if (std::find(names.begin(), names.end(), name) != names.end()) return name;
  return names.front();
}

std::optional<std::string> CaseResolver::lookup(const std::string& folder, const std::string& name,
                                                bool fresh) {
  if (fresh) m_listings.erase(folder);
  auto cached = m_listings.find(folder);
  if (cached != m_listings.end()) {
    if (auto hit = pick(cached->second, name)) return hit;
  }
  // Not listed yet, or a miss: readListing keeps the cached listing when the folder is unchanged.
  const Listing* listing = readListing(folder);
  if (listing == nullptr) return std::nullopt;
  return pick(*listing, name);
}

std::filesystem::path CaseResolver::resolve(const std::filesystem::path& root,
                                            const std::vector<std::string>& components) {
  if (components.empty()) return root;
  std::lock_guard lock(m_mutex);
  struct stat st;
  // From the cached listings alone, confirmed by one stat call: the common case when many paths
  // in one tree are resolved.
  std::string cached = root.native();
  bool allCached = true;
  for (const std::string& c : components) {
    auto listing = m_listings.find(cached);
    std::optional<std::string> name;
    if (listing != m_listings.end()) name = pick(listing->second, c);
    if (!name) {
      allCached = false;
      break;
    }
    cached = joinHost(cached, *name);
  }
  // Cached names are trusted only if the whole path they form exists.
  if (allCached && ::stat(cached.c_str(), &st) == 0) return cached;

  std::string exact = root.native();
  for (const std::string& c : components) exact = joinHost(exact, c);
  if (::stat(exact.c_str(), &st) == 0) return exact;

  std::string current;
  for (int attempt = 0; attempt < 2; ++attempt) {
    bool fresh = attempt == 1;
    current = root.native();
    size_t i = 0;
    for (; i < components.size(); ++i) {
      auto name = lookup(current, components[i], fresh);
      if (!name) break;
      current = joinHost(current, *name);
    }
    // From the first component not found, the rest keep the case they were given.
    if (i < components.size()) {
      for (; i < components.size(); ++i) current = joinHost(current, components[i]);
      return current;
    }
    if (::stat(current.c_str(), &st) == 0) return current;
    // A cached name has gone: walk again with fresh listings.
  }
  return current;
}

void CaseResolver::forget(const std::filesystem::path& hostFolder, bool andBelow) {
  std::lock_guard lock(m_mutex);
  std::string key = hostFolder.native();
  while (key.size() > 1 && key.back() == '/') key.pop_back();
  m_listings.erase(key);
  if (!andBelow) return;
  // The slash keeps "/a/b" from dropping "/a/bc" while it drops "/a/b/c".
  std::string below = key == "/" ? key : key + "/";
  for (auto it = m_listings.begin(); it != m_listings.end();) {
    if (it->first.starts_with(below)) {
      it = m_listings.erase(it);
    } else {
      ++it;
    }
  }
}

void CaseResolver::forgetAll() {
  std::lock_guard lock(m_mutex);
  m_listings.clear();
}

}  // namespace veldiag::platform
