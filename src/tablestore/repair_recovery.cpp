// Recovery of interrupted repairs; see repair_recovery.h.
#include "tablestore/repair_recovery.h"

#include <algorithm>
#include <filesystem>

#include "base/text.h"
#include "platform/host.h"
#include "tablestore/repair_backup.h"
#include "tablestore/repair_file_ops.h"
#include "tablestore/repair_manifest.h"
#include "tablestore/table_in_use.h"

namespace veldiag::tablestore {
namespace {

bool isPresent(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::exists(p, ec);
}

RecoveryAction finishManifest(const std::filesystem::path& manifestPath, RepairManifest m) {
  RecoveryAction a{m.hostTable, "", Status::ok()};
  Backup b{manifestPath, m};
  if (m.state == RepairState::kRebuilt) {
    for (const auto& t : m.temporaries) {
      if (Status st = durableRemove(t); !st) a.status = st;
    }
    a.action = "completed";
    if (a.status) a.status = setRepairState(b, RepairState::kDone, m.outcome);
    return a;
  }
  // Started or backed up: whatever the repair changed goes back. In the started state the
  // backup was being made: a file already moved into it goes back to its place; a file still in
  // its place is the original (a copy of it in the backup may be incomplete).
  if (m.state == RepairState::kStarted) {
    a.action = "closed";
    for (const auto& f : m.files) {
      if (!f.existed || isPresent(f.original) || !isPresent(f.backup)) continue;
      if (Status st = durableMove(f.backup, f.original); !st) {
        a.status = st.code() == StatusCode::kUnsupported ? durableCopy(f.backup, f.original) : st;
      }
      if (!a.status) return a;
      a.action = "restored";
    }
    for (const auto& t : m.temporaries) {
      if (Status st = durableRemove(t); !st) a.status = st;
    }
  } else {
    a.status = restoreOriginals(m);
    a.action = "restored";
  }
  if (a.status) {
    a.status = setRepairState(b, RepairState::kRestored,
                              "interrupted; the table was put back as it was found");
  }
  return a;
}

// Every manifest with its path, or only the unfinished ones.
std::vector<std::pair<std::filesystem::path, RepairManifest>> manifests(bool onlyUnfinished) {
  std::vector<std::pair<std::filesystem::path, RepairManifest>> found;
  std::filesystem::path root = backupRoot();
  if (root.empty()) return found;
  for (const auto& path : findManifests(root)) {
    auto m = readManifest(path);
    if (m && (!onlyUnfinished || isUnfinished(m->state))) {
      found.emplace_back(path, std::move(m).value());
    }
  }
  return found;
}

std::filesystem::path withSuffix(const std::filesystem::path& dbf, const char* suffixAndExt) {
  std::string stem = dbf.stem().string();
  return dbf.parent_path() / (stem + suffixAndExt);
}

// Leftover "_fix" files with no manifest: the patched copy replaces a missing table.
std::vector<RecoveryAction> recoverOrphans(const std::filesystem::path& dbf,
                                           const std::filesystem::path& fixDbf,
                                           const std::filesystem::path& fixFpt) {
  std::vector<RecoveryAction> out;
  if (isPresent(dbf) || !isPresent(fixDbf)) return out;
  RecoveryAction a{dbf.string(), "moved back", Status::ok()};
  a.status = durableCopy(fixDbf, dbf);
  std::filesystem::path fpt = withSuffix(dbf, ".fpt");
  if (a.status && isPresent(fixFpt) && !isPresent(fpt)) a.status = durableCopy(fixFpt, fpt);
  out.push_back(a);
  return out;
}

}  // namespace

std::vector<RecoveryAction> recoverTable(std::string_view path, bool evenWithoutLeftovers) {
  std::vector<RecoveryAction> out;
  // A repair another check is running in this folder is not interrupted: it is waited for.
  auto folderLock = lockTableFolder(path);
  if (!folderLock) return out;
  std::string lower = toLower(path);
  auto fixDbf = platform::resolveWindowsPath(replaceAll(lower, ".dbf", "_fix.dbf"));
  auto fixFpt = platform::resolveWindowsPath(replaceAll(lower, ".dbf", "_fix.fpt"));
  auto fixCdx = platform::resolveWindowsPath(replaceAll(lower, ".dbf", "_fix.cdx"));
  if (!fixDbf || !fixFpt || !fixCdx) return out;
  bool leftovers = isPresent(*fixDbf) || isPresent(*fixFpt) || isPresent(*fixCdx);
  auto dbf = platform::resolveWindowsPath(path);
  if (!dbf) return out;
  // A repair moves the table into its backup first: a missing table may be one whose repair
  // was cut short.
  if (!leftovers && !evenWithoutLeftovers && isPresent(*dbf)) return out;
  bool explained = false;
  for (auto& [manifestPath, m] : manifests(!leftovers)) {
    bool mine = false;
    for (const auto& t : m.temporaries) mine = mine || t == fixDbf->string();
    if (!mine && !equalsIgnoreCase(m.hostTable, dbf->string())) continue;
    explained = true;
    if (isUnfinished(m.state)) {
      out.push_back(finishManifest(manifestPath, m));
    } else if (leftovers) {
      // A finished repair stopped while it removed its temporaries.
      RecoveryAction a{m.hostTable, "cleared", Status::ok()};
      for (const auto& t : m.temporaries) {
        if (Status st = durableRemove(t); !st) a.status = st;
      }
      out.push_back(a);
    }
  }
  if (!explained && leftovers) {
    auto orphans = recoverOrphans(*dbf, *fixDbf, *fixFpt);
    out.insert(out.end(), orphans.begin(), orphans.end());
  }
  return out;
}

std::vector<RecoveryAction> RecoverInterruptedRepairs(std::string_view folder) {
  std::vector<RecoveryAction> out;
  auto hostFolder = platform::resolveWindowsPath(folder);
  if (!hostFolder) return out;
  std::string prefix = hostFolder->string();
  if (!endsWith(prefix, "/")) prefix += "/";
  for (auto& [manifestPath, m] : manifests(true)) {
    if (!startsWith(m.hostTable, prefix)) continue;
    // Unfinished may mean running in another check: once its folder's lock is ours, the
    // manifest tells whether that repair ended.
    auto folderLock = lockTableFolder(m.table);
    if (!folderLock) continue;
    auto now = readManifest(manifestPath);
    if (!now || !isUnfinished(now->state)) continue;
    out.push_back(finishManifest(manifestPath, *now));
  }
  // Tables with "_fix" files beside them: a finished repair's leftovers, or orphans.
  std::vector<std::filesystem::path> tables;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(
           *hostFolder, std::filesystem::directory_options::skip_permission_denied, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    std::string file = it->path().filename().string();
    for (const char* suffix : {"_fix.dbf", "_fix.fpt", "_fix.cdx"}) {
      if (!endsWithIgnoreCase(file, suffix)) continue;
      std::string base = file.substr(0, file.size() - 8);
      tables.push_back(it->path().parent_path() / (base + ".dbf"));
    }
  }
  std::sort(tables.begin(), tables.end());
  tables.erase(std::unique(tables.begin(), tables.end()), tables.end());
  for (const auto& dbf : tables) {
    std::string windows = platform::toWindowsPath(dbf);
    if (windows.empty()) continue;
    auto actions = recoverTable(windows);
    out.insert(out.end(), actions.begin(), actions.end());
  }
  return out;
}

}  // namespace veldiag::tablestore
