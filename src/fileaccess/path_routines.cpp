/*
 * Implements the path-text helpers, which cut Windows path text at its last backslash or dot.
 * FolderOf, FileExists and ListFilesByExtension ask the run's Env about the host.
 * ListFilesByExtension lists through SafeDir and filters with ExtensionOf and IndexInCollection on
 * upper-cased text.
 */
#include "fileaccess/path_routines.h"

#include "base/text.h"
#include "fileaccess/safe_access.h"
#include "platform/env.h"

namespace veldiag::fileaccess {

bool FileExists(platform::Env& env, std::string_view path) { return env.exists(path); }

std::string FolderOf(platform::Env& env, std::string_view path) {
  std::string folder;
  size_t cut = path.rfind('\\');
  if (cut != std::string_view::npos) {
    folder = std::string(path.substr(0, cut + 1));
  } else if (path.size() >= 2 && path[1] == ':') {
    // A drive with no current folder of its own falls back to the process's current folder.
    folder = env.currentDirectoryOfDrive(path[0]);
    if (folder.empty()) folder = env.currentDirectory();
  } else {
    folder = env.currentDirectory();
  }
  // Appending only when missing keeps a folder already ending in a backslash from doubling it.
  if (folder.empty() || folder.back() != '\\') folder += '\\';
  return toUpper(folder);
}

std::string FileNameOf(std::string_view path, bool keepExtension) {
  size_t cut = path.rfind('\\');
  std::string_view name = cut == std::string_view::npos ? path : path.substr(cut + 1);
  if (!keepExtension) {
    // Only the last dot goes, so archive.tar.gz becomes archive.tar.
    size_t dot = name.rfind('.');
    if (dot != std::string_view::npos) name = name.substr(0, dot);
  }
  return std::string(name);
}

std::string ExtensionOf(std::string_view path) {
  // The whole text is searched, not just the name, so a dot in a folder name counts.
  size_t dot = path.rfind('.');
  return std::string(dot == std::string_view::npos ? path : path.substr(dot + 1));
}

int IndexInCollection(const std::vector<std::string>& list, std::string_view text) {
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i] == text) return int(i) + 1;
  }
  return -1;
}

std::vector<std::string> ListFilesByExtension(AccessState& state, std::string_view folder,
                                              uint32_t attributeMask,
                                              std::string_view extensionList) {
  std::vector<std::string> wanted;
  if (!extensionList.empty()) {
    // Upper-casing both the wanted items and each entry's extension makes the filter ignore case:
    // LNK matches Veldrin.lnk.
    for (const std::string& item : splitText(extensionList, ";")) wanted.push_back(toUpper(item));
  }
  std::vector<std::string> paths;
  // A failed listing has no entries, so a missing folder gives an empty result.
  DirListing listing = SafeDir(state, std::string(folder) + "\\*.*", attributeMask);
  for (std::string name = listing.first(); !name.empty(); name = listing.next()) {
    // A folder ending in a backslash gives a doubled separator here.
    std::string full = std::string(folder) + "\\" + name;
    if (wanted.empty() || IndexInCollection(wanted, toUpper(ExtensionOf(full))) != -1) {
      paths.push_back(std::move(full));
    }
  }
  return paths;
}

}  // namespace veldiag::fileaccess
