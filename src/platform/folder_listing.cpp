#include "platform/folder_listing.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "base/text.h"
#include "platform/dos_attributes.h"
#include "platform/wildcard.h"

namespace veldiag::platform {

namespace {

bool included(uint32_t attributes, uint32_t mask) {
  constexpr uint32_t kSelecting = kAttributeHidden | kAttributeSystem | kAttributeDirectory;
  return (attributes & kSelecting & ~mask) == 0;
}

std::chrono::system_clock::time_point timeOf(const struct stat& st) {
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
}

}  // namespace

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

Result<std::vector<FolderEntry>> listFolder(Host& host, std::string_view pattern,
                                            uint32_t attributeMask) {
  VELDIAG_RETURN_IF_ERROR(checkPathText(pattern));
  std::string folderText, namePattern;
  splitPattern(pattern, folderText, namePattern);
  auto absolute = host.absolute(folderText.empty() ? "." : folderText);
  if (!absolute) return absolute.status();
  bool isRoot = absolute->components.empty();
  auto folder = host.resolve(folderText.empty() ? "." : folderText);
  if (!folder) return folder.status();

  DIR* dir = ::opendir(folder->c_str());
  if (dir == nullptr) return Status::fromErrno(errno, std::string(pattern));
  std::vector<FolderEntry> entries;
  while (dirent* item = ::readdir(dir)) {
    std::string name = item->d_name;
    if (name == "." || name == "..") continue;
    // A host name with a backslash cannot be written as Windows path text.
    if (name.find('\\') != std::string::npos) continue;
    if (!matchesWildcard(namePattern, name)) continue;
    std::filesystem::path hostPath = *folder / name;
    struct stat st;
    if (::stat(hostPath.c_str(), &st) != 0) continue;  // gone since readdir, or a dangling link
    uint32_t attributes = attributesFromStat(hostPath, st);
    if (!included(attributes, attributeMask)) continue;
    FolderEntry entry;
    entry.name = std::move(name);
    entry.attributes = attributes;
    entry.length = S_ISDIR(st.st_mode) ? 0 : uint64_t(st.st_size);
    entry.modified = timeOf(st);
    entry.identity = FileIdentity{uint64_t(st.st_dev), uint64_t(st.st_ino)};
    entries.push_back(std::move(entry));
  }
  ::closedir(dir);
  std::sort(entries.begin(), entries.end(), [](const FolderEntry& a, const FolderEntry& b) {
    return comesBeforeInFolder(a.name, b.name);
  });

  if ((attributeMask & kAttributeDirectory) != 0 && !isRoot) {
    std::vector<FolderEntry> dots;
    for (const char* dot : {".", ".."}) {
      if (!matchesWildcard(namePattern, dot)) continue;
      FolderEntry entry;
      entry.name = dot;
      entry.attributes = kAttributeDirectory;
      struct stat st;
      std::filesystem::path hostPath = std::string(dot) == "." ? *folder : folder->parent_path();
      if (::stat(hostPath.c_str(), &st) == 0) entry.modified = timeOf(st);
      dots.push_back(std::move(entry));
    }
    entries.insert(entries.begin(), dots.begin(), dots.end());
  }
  return entries;
}

Result<std::vector<FolderEntry>> listFolder(std::string_view pattern, uint32_t attributeMask) {
  return listFolder(currentHost(), pattern, attributeMask);
}

}  // namespace veldiag::platform
