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

// What finishManifest would do, said as a read-only run says it.
RecoveryAction plannedFinish(const RepairManifest& m) {
  RecoveryAction a{m.hostTable, "would restore", Status::ok()};
  if (m.state == RepairState::kRebuilt) a.action = "would complete";
  if (m.state == RepairState::kStarted) {
    a.action = "would close";
    for (const auto& f : m.files) {
      if (f.existed && !isPresent(f.original) && isPresent(f.backup)) a.action = "would restore";
    }
  }
  return a;
}

RecoveryAction finishManifest(const std::filesystem::path& manifestPath, RepairManifest m,
                              bool readOnly) {
  if (readOnly) return plannedFinish(m);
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
std::vector<std::pair<std::filesystem::path, RepairManifest>> manifests(
    const std::filesystem::path& root, bool onlyUnfinished) {
  std::vector<std::pair<std::filesystem::path, RepairManifest>> found;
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
                                           const std::filesystem::path& fixFpt, bool readOnly) {
  std::vector<RecoveryAction> out;
  if (isPresent(dbf) || !isPresent(fixDbf)) return out;
  RecoveryAction a{dbf.string(), readOnly ? "would move back" : "moved back", Status::ok()};
  if (readOnly) return {a};
  a.status = durableCopy(fixDbf, dbf);
  std::filesystem::path fpt = withSuffix(dbf, ".fpt");
  if (a.status && isPresent(fixFpt) && !isPresent(fpt)) a.status = durableCopy(fixFpt, fpt);
  out.push_back(a);
  return out;
}

// recoverTable with the manifests below root; a read-only run only says what it would do.
std::vector<RecoveryAction> recoverTableIn(const std::filesystem::path& root, std::string_view path,
                                           bool evenWithoutLeftovers, bool readOnly) {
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
  for (auto& [manifestPath, m] : manifests(root, !leftovers)) {
    bool mine = false;
    for (const auto& t : m.temporaries) mine = mine || t == fixDbf->string();
    if (!mine && !equalsIgnoreCase(m.hostTable, dbf->string())) continue;
    explained = true;
    if (isUnfinished(m.state)) {
      out.push_back(finishManifest(manifestPath, m, readOnly));
    } else if (leftovers) {
      // A finished repair stopped while it removed its temporaries.
      RecoveryAction a{m.hostTable, readOnly ? "would clear" : "cleared", Status::ok()};
      for (const auto& t : m.temporaries) {
        if (readOnly) break;
        if (Status st = durableRemove(t); !st) a.status = st;
      }
      out.push_back(a);
    }
  }
  if (!explained && leftovers) {
    auto orphans = recoverOrphans(*dbf, *fixDbf, *fixFpt, readOnly);
    out.insert(out.end(), orphans.begin(), orphans.end());
  }
  return out;
}

// The installation's folder as Windows path text without a closing separator.
std::string installationText(std::string_view installFolder) {
  std::string text = startsWith(installFolder, "/")
                         ? platform::toWindowsPath(std::filesystem::path(installFolder))
                         : std::string(installFolder);
  while (endsWith(text, "\\")) text.pop_back();
  return text;
}

// The .dbf of every table in or below folder with "_fix" files beside it, sorted.
std::vector<std::filesystem::path> tablesWithLeftovers(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> tables;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(
           folder, std::filesystem::directory_options::skip_permission_denied, ec);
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
  return tables;
}

}  // namespace

std::vector<RecoveryAction> recoverTable(const fileaccess::Installation& installation,
                                         std::string_view path, bool evenWithoutLeftovers) {
  return recoverTableIn(backupRoot(installation), path, evenWithoutLeftovers, false);
}

std::vector<RecoveryAction> recoverInstallation(std::string_view installFolder, bool readOnly) {
  std::vector<RecoveryAction> out;
  std::string install = installationText(installFolder);
  if (install.empty()) return out;
  auto root = platform::resolveWindowsPath(install + "\\DiagnosticInfo\\Backup");
  if (!root) return out;
  std::vector<std::string> finished;  // tables whose manifest this run saw to
  for (auto& [manifestPath, m] : manifests(*root, true)) {
    // Unfinished may mean running in another check: once its folder's lock is ours, the
    // manifest tells whether that repair ended.
    // (The folder is named from where the manifest places the table now, which is right even
    // when the installation is reached under another name than the repair's.)
    std::string tableText = platform::toWindowsPath(m.hostTable);
    auto folderLock = lockTableFolder(tableText.empty() ? m.table : tableText);
    if (!folderLock) continue;
    auto now = readManifest(manifestPath);
    if (!now || !isUnfinished(now->state)) continue;
    out.push_back(finishManifest(manifestPath, *now, readOnly));
    finished.push_back(now->hostTable);
  }
  // Tables with "_fix" files beside them: a finished repair's leftovers, or orphans.
  auto databases = platform::resolveWindowsPath(install + "\\Databases");
  if (!databases) return out;
  for (const auto& dbf : tablesWithLeftovers(*databases)) {
    bool seen = false;
    for (const std::string& table : finished) seen = seen || equalsIgnoreCase(table, dbf.string());
    if (readOnly && seen) continue;  // a writing run has finished it by now
    std::string windows = platform::toWindowsPath(dbf);
    if (windows.empty()) continue;
    auto actions = recoverTableIn(*root, windows, false, readOnly);
    out.insert(out.end(), actions.begin(), actions.end());
  }
  return out;
}

}  // namespace veldiag::tablestore
