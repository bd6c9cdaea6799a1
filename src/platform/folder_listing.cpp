/*
 * Builds a Windows-style folder listing from a host folder. The pattern is split into folder text
 * and a name pattern, and the folder is resolved through the Env. Each host name is matched
 * against the name pattern, its facts are fetched and filtered by the attribute mask, and the
 * entries that remain are sorted by comesBeforeInFolder. "." and ".." are then put in front, but
 * only when the mask has the directory bit and the folder is not a root.
 */
#include "platform/folder_listing.h"

#include <algorithm>
#include <cerrno>

#include "base/text.h"
#include "base/wildcard.h"
#include "platform/dos_attributes.h"
#include "platform/host_path.h"

namespace veldiag::platform {

namespace {

// Only the hidden, system and directory attributes can exclude an entry, and each one is let in by
// its bit in the mask. Read-only and archive never exclude. Example: Hidden|ReadOnly with mask 0
// leaves Hidden, so the entry is excluded; with mask 2 nothing is left, so it is included.
bool included(uint32_t attributes, uint32_t mask) {
  constexpr uint32_t kSelecting = kAttributeHidden | kAttributeSystem | kAttributeDirectory;
  return (attributes & kSelecting & ~mask) == 0;
}

}  // namespace

// Compares byte by byte in upper case. When one name is a prefix of the other, the shorter comes
// first. Names equal apart from case fall back to plain byte order, so no two distinct names tie.
bool comesBeforeInFolder(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    auto ua = static_cast<unsigned char>(asciiUpper(a[i]));
    auto ub = static_cast<unsigned char>(asciiUpper(b[i]));
    if (ua != ub) return ua < ub;
  }
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

void splitPattern(std::string_view pattern, std::string& folderText, std::string& namePattern) {
  // The last separator of either kind ends the folder text, and the folder text keeps it. Without
  // one, a leading "X:" alone is the folder text.
  size_t cut = pattern.find_last_of("\\/");
  if (cut == std::string_view::npos) {
    bool hasDrive = pattern.size() >= 2 && pattern[1] == ':';
    folderText = hasDrive ? std::string(pattern.substr(0, 2)) : std::string();
    namePattern = std::string(pattern.substr(hasDrive ? 2 : 0));
  } else {
    folderText = std::string(pattern.substr(0, cut + 1));
    namePattern = std::string(pattern.substr(cut + 1));
  }
  if (namePattern.empty()) namePattern.push_back('*');  // "= \"*\"" trips a GCC 12 warning at -O3
}

Result<std::vector<FolderEntry>> listFolder(Env& env, std::string_view pattern,
                                            uint32_t attributeMask) {
  VELDIAG_RETURN_IF_ERROR(checkPathText(pattern));
  std::string folderText, namePattern;
  splitPattern(pattern, folderText, namePattern);
  auto absolute = env.absolute(folderText.empty() ? "." : folderText);
  if (!absolute) return absolute.status();
  // A root, whose absolute form has no components, gets no dot entries below.
  bool isRoot = absolute->components.empty();
  auto folder = env.resolve(folderText.empty() ? "." : folderText);
  if (!folder) return folder.status();

  auto names = env.listHostFolder(*folder);
  // A listing failure is retitled with the caller's pattern, not the host path.
  if (!names) return retitled(names.status(), pattern);
  std::vector<FolderEntry> entries;
  for (HostEntry& item : *names) {
    std::string& name = item.name;
    // A host name with a backslash cannot be written as Windows path text.
    if (name.find('\\') != std::string::npos) continue;
    if (!matchesWildcard(namePattern, name)) continue;
    std::filesystem::path hostPath = *folder / hostPathOf(name);
    auto facts = env.hostFacts(hostPath);
    if (!facts) continue;  // gone since the listing, or a dangling link
    if (!included(facts->attributes, attributeMask)) continue;
    FolderEntry entry;
    entry.name = std::move(name);
    entry.attributes = facts->attributes;
    entry.length = facts->length;
    entry.modified = facts->modified;
    entry.identity = facts->identity;
    entries.push_back(std::move(entry));
  }
  std::sort(entries.begin(), entries.end(), [](const FolderEntry& a, const FolderEntry& b) {
    return comesBeforeInFolder(a.name, b.name);
  });

  // The dots are built apart and inserted in front, so they stay first whatever the sort did. Each
  // one must still match the name pattern, so "*.txt" drops both. Only modified is filled in, from
  // the folder or its parent; the identity stays zero.
  if ((attributeMask & kAttributeDirectory) != 0 && !isRoot) {
    std::vector<FolderEntry> dots;
    for (const char* dot : {".", ".."}) {
      if (!matchesWildcard(namePattern, dot)) continue;
      FolderEntry entry;
      entry.name = dot;
      entry.attributes = kAttributeDirectory;
      std::filesystem::path hostPath = std::string(dot) == "." ? *folder : folder->parent_path();
      if (auto facts = env.hostFacts(hostPath)) entry.modified = facts->modified;
      dots.push_back(std::move(entry));
    }
    entries.insert(entries.begin(), dots.begin(), dots.end());
  }
  return entries;
}

}  // namespace veldiag::platform
