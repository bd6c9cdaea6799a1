// The walk of a database folder; see folder_walk.h.
#include "diagnosis/folder_walk.h"

#include <map>

#include "base/text.h"
#include "fileaccess/file_helpers.h"
#include "fileaccess/path_routines.h"
#include "fileaccess/safe_access.h"
#include "platform/env.h"
#include "platform/folder_listing.h"

namespace veldiag::diagnosis {
namespace {

using platform::FileIdentity;
using platform::FolderEntry;

// A writing run lists through SafeDir (which tests the folder first, as the product does); a
// read-only run lists without that test, which writes a file.
std::vector<FolderEntry> listEntries(fileaccess::AccessState& access, const std::string& pattern,
                                     uint32_t mask, bool readOnly) {
  if (!readOnly) return fileaccess::SafeDir(access, pattern, mask).entries();
  auto listed = platform::listFolder(*access.env, pattern, mask);
  return listed ? std::move(listed.value()) : std::vector<FolderEntry>();
}

std::string withoutSeparator(std::string path) {
  while (path.size() > 1 && path.back() == '\\') path.pop_back();
  return path;
}

class Walker {
 public:
  Walker(fileaccess::AccessState& access, uint32_t mask, std::string_view extensionList,
         bool readOnly)
      : m_access(access), m_mask(mask), m_readOnly(readOnly) {
    if (!extensionList.empty()) m_wanted = splitText(toUpper(extensionList), ";");
  }

  FolderWalk run(const std::string& folder) {
    // A link to a folder above the start leads back into the walk: those folders count as met.
    platform::Env& env = *m_access.env;
    for (const auto& above : env.foldersAbove(folder)) {
      m_folders.emplace(above.identity, above.windowsPath);
    }
    auto facts = env.facts(folder);
    if (facts) m_folders[facts->identity] = withoutSeparator(folder);
    walk(folder);
    return std::move(m_result);
  }

 private:
  // True when the identity is met for the first time; else the name is skipped.
  bool firstMeeting(std::map<FileIdentity, std::string>& met, const FolderEntry& entry,
                    const std::string& path) {
    auto [found, isNew] = met.emplace(entry.identity, path);
    if (!isNew) m_result.skipped.push_back({path, found->second});
    return isNew;
  }

  bool wanted(const std::string& name) const {
    if (m_wanted.empty()) return true;
    std::string ext = toUpper(fileaccess::ExtensionOf(name));
    for (const std::string& w : m_wanted) {
      if (w == ext) return true;
    }
    return false;
  }

  void walk(const std::string& folder) {
    for (const FolderEntry& e : listEntries(m_access, folder + "\\*.*", m_mask, m_readOnly)) {
      if (!wanted(e.name)) continue;
      std::string path = folder + "\\" + e.name;
      if (firstMeeting(m_tables, e, path)) m_result.tables.push_back(std::move(path));
    }
    std::vector<FolderEntry> subfolders;
    for (FolderEntry& e :
         listEntries(m_access, folder + "*", platform::kMaskDirectory, m_readOnly)) {
      if (e.name.empty() || e.name == "." || e.name == "..") continue;
      if ((e.attributes & platform::kAttributeDirectory) == 0) continue;
      if (!fileaccess::FolderExists(*m_access.env, folder + e.name)) continue;
      subfolders.push_back(std::move(e));
    }
    // Met as the walk reaches it, so that the first name depth first is the one walked.
    for (const FolderEntry& e : subfolders) {
      if (firstMeeting(m_folders, e, folder + e.name)) walk(folder + e.name + "\\");
    }
  }

  fileaccess::AccessState& m_access;
  uint32_t m_mask;
  bool m_readOnly;
  std::vector<std::string> m_wanted;
  std::map<FileIdentity, std::string> m_folders;  // met, with the name first met under
  std::map<FileIdentity, std::string> m_tables;
  FolderWalk m_result;
};

}  // namespace

FolderWalk walkFolder(fileaccess::AccessState& access, std::string_view folder,
                      uint32_t attributeMask, std::string_view extensionList, bool readOnly) {
  return Walker(access, attributeMask, extensionList, readOnly).run(std::string(folder));
}

}  // namespace veldiag::diagnosis
