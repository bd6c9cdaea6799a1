// Recovery of interrupted repairs; see repair_recovery.h.
#include "tablestore/repair_recovery.h"

#include <algorithm>
#include <filesystem>

#include "base/text.h"
#include "platform/host_path.h"
#include "tablestore/repair_backup.h"
#include "tablestore/repair_file_ops.h"
#include "tablestore/repair_manifest.h"
#include "tablestore/table_in_use.h"

namespace veldiag::tablestore {
namespace {

// Whether something is at p (links followed).
bool isPresent(platform::Env& env, const std::filesystem::path& p) {
  return env.pathKind(p) != platform::Env::PathKind::kMissing;
}

// What finishManifest would do, said as a read-only run says it.
RecoveryAction plannedFinish(platform::Env& env, const RepairManifest& m) {
  RecoveryAction a{m.hostTable, "would restore", Status::ok()};
  if (m.state == RepairState::kRebuilt) a.action = "would complete";
  if (m.state == RepairState::kStarted) {
    a.action = "would close";
    for (const auto& f : m.files) {
      if (f.existed && !isPresent(env, f.original) && isPresent(env, f.backup)) {
        a.action = "would restore";
      }
    }
  }
  return a;
}

RecoveryAction finishManifest(platform::Env& env, const std::filesystem::path& manifestPath,
                              RepairManifest m, bool readOnly) {
  if (readOnly) return plannedFinish(env, m);
  RecoveryAction a{m.hostTable, "", Status::ok()};
  Backup b{manifestPath, m, &env};
  if (m.state == RepairState::kRebuilt) {
    for (const auto& t : m.temporaries) {
      if (Status st = durableRemove(env, t); !st) a.status = st;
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
      if (!f.existed || isPresent(env, f.original) || !isPresent(env, f.backup)) continue;
      if (Status st = durableMove(env, f.backup, f.original); !st) {
        a.status =
            st.code() == StatusCode::kUnsupported ? durableCopy(env, f.backup, f.original) : st;
      }
      if (!a.status) return a;
      a.action = "restored";
    }
    for (const auto& t : m.temporaries) {
      if (Status st = durableRemove(env, t); !st) a.status = st;
    }
  } else {
    a.status = restoreOriginals(env, m);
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
    platform::Env& env, const std::filesystem::path& root, bool onlyUnfinished) {
  std::vector<std::pair<std::filesystem::path, RepairManifest>> found;
  if (root.empty()) return found;
  for (const auto& path : findManifests(env, root)) {
    auto m = readManifest(env, path);
    if (m && (!onlyUnfinished || isUnfinished(m->state))) {
      found.emplace_back(path, std::move(m).value());
    }
  }
  return found;
}

std::filesystem::path withSuffix(const std::filesystem::path& dbf, const char* suffixAndExt) {
  std::string stem = platform::hostPathText(dbf.stem());
  return dbf.parent_path() / platform::hostPathOf(stem + suffixAndExt);
}

// Leftover "_fix" files with no manifest: the patched copy replaces a missing table.
std::vector<RecoveryAction> recoverOrphans(platform::Env& env, const std::filesystem::path& dbf,
                                           const std::filesystem::path& fixDbf,
                                           const std::filesystem::path& fixFpt, bool readOnly) {
  std::vector<RecoveryAction> out;
  if (isPresent(env, dbf) || !isPresent(env, fixDbf)) return out;
  RecoveryAction a{dbf, readOnly ? "would move back" : "moved back", Status::ok()};
  if (readOnly) return {a};
  a.status = durableCopy(env, fixDbf, dbf);
  std::filesystem::path fpt = withSuffix(dbf, ".fpt");
  if (a.status && isPresent(env, fixFpt) && !isPresent(env, fpt)) {
    a.status = durableCopy(env, fixFpt, fpt);
  }
  out.push_back(a);
  return out;
}

// recoverTable with the manifests below root; a read-only run only says what it would do.
std::vector<RecoveryAction> recoverTableIn(platform::Env& env, const std::filesystem::path& root,
                                           std::string_view path, bool evenWithoutLeftovers,
                                           bool readOnly) {
  std::vector<RecoveryAction> out;
  // A repair another check is running in this folder is not interrupted: it is waited for.
  auto folderLock = lockTableFolder(env, path);
  if (!folderLock) return out;
  std::string lower = toLower(path);
  auto fixDbf = env.resolve(replaceAll(lower, ".dbf", "_fix.dbf"));
  auto fixFpt = env.resolve(replaceAll(lower, ".dbf", "_fix.fpt"));
  auto fixCdx = env.resolve(replaceAll(lower, ".dbf", "_fix.cdx"));
  if (!fixDbf || !fixFpt || !fixCdx) return out;
  bool leftovers = isPresent(env, *fixDbf) || isPresent(env, *fixFpt) || isPresent(env, *fixCdx);
  auto dbf = env.resolve(path);
  if (!dbf) return out;
  // A repair moves the table into its backup first: a missing table may be one whose repair
  // was cut short.
  if (!leftovers && !evenWithoutLeftovers && isPresent(env, *dbf)) return out;
  bool explained = false;
  for (auto& [manifestPath, m] : manifests(env, root, !leftovers)) {
    bool mine = false;
    for (const auto& t : m.temporaries) mine = mine || t.native() == fixDbf->native();
    const bool sameTable =
        equalsIgnoreCase(platform::hostPathText(m.hostTable), platform::hostPathText(*dbf));
    if (!mine && !sameTable) continue;
    explained = true;
    if (isUnfinished(m.state)) {
      out.push_back(finishManifest(env, manifestPath, m, readOnly));
    } else if (leftovers) {
      // A finished repair stopped while it removed its temporaries.
      RecoveryAction a{m.hostTable, readOnly ? "would clear" : "cleared", Status::ok()};
      for (const auto& t : m.temporaries) {
        if (readOnly) break;
        if (Status st = durableRemove(env, t); !st) a.status = st;
      }
      out.push_back(a);
    }
  }
  if (!explained && leftovers) {
    auto orphans = recoverOrphans(env, *dbf, *fixDbf, *fixFpt, readOnly);
    out.insert(out.end(), orphans.begin(), orphans.end());
  }
  return out;
}

// The installation's folder as Windows path text without a closing separator.
std::string installationText(platform::Env& env, std::string_view installFolder) {
  std::string text = startsWith(installFolder, "/")
                         ? env.toWindows(platform::hostPathOf(installFolder))
                         : std::string(installFolder);
  while (endsWith(text, "\\")) text.pop_back();
  return text;
}

// The .dbf of every table in or below folder with "_fix" files beside it, sorted.
std::vector<std::filesystem::path> tablesWithLeftovers(platform::Env& env,
                                                       const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> tables;
  forEachBelow(env, folder, [&](const std::filesystem::path& path, const platform::HostEntry&) {
    std::string file = platform::hostPathText(path.filename());
    for (const char* suffix : {"_fix.dbf", "_fix.fpt", "_fix.cdx"}) {
      if (!endsWithIgnoreCase(file, suffix)) continue;
      std::string base = file.substr(0, file.size() - 8);
      tables.push_back(path.parent_path() / platform::hostPathOf(base + ".dbf"));
    }
  });
  std::sort(tables.begin(), tables.end());
  tables.erase(std::unique(tables.begin(), tables.end()), tables.end());
  return tables;
}

}  // namespace

std::vector<RecoveryAction> recoverTable(const fileaccess::Installation& installation,
                                         std::string_view path, bool evenWithoutLeftovers) {
  return recoverTableIn(*installation.env, backupRoot(installation), path, evenWithoutLeftovers,
                        false);
}

std::vector<RecoveryAction> recoverInstallation(platform::Env& env, std::string_view installFolder,
                                                bool readOnly) {
  std::vector<RecoveryAction> out;
  std::string install = installationText(env, installFolder);
  if (install.empty()) return out;
  auto root = env.resolve(install + "\\DiagnosticInfo\\Backup");
  if (!root) return out;
  std::vector<std::filesystem::path> finished;  // tables whose manifest this run saw to
  for (auto& [manifestPath, m] : manifests(env, *root, true)) {
    // Unfinished may mean running in another check: once its folder's lock is ours, the
    // manifest tells whether that repair ended.
    // (The folder is named from where the manifest places the table now, which is right even
    // when the installation is reached under another name than the repair's.)
    std::string tableText = env.toWindows(m.hostTable);
    auto folderLock = lockTableFolder(env, tableText.empty() ? m.table : tableText);
    if (!folderLock) continue;
    auto now = readManifest(env, manifestPath);
    if (!now || !isUnfinished(now->state)) continue;
    out.push_back(finishManifest(env, manifestPath, *now, readOnly));
    finished.push_back(now->hostTable);
  }
  // Tables with "_fix" files beside them: a finished repair's leftovers, or orphans.
  auto databases = env.resolve(install + "\\Databases");
  if (!databases) return out;
  for (const auto& dbf : tablesWithLeftovers(env, *databases)) {
    bool seen = false;
    for (const std::filesystem::path& table : finished) {
      seen = seen || equalsIgnoreCase(platform::hostPathText(table), platform::hostPathText(dbf));
    }
    if (readOnly && seen) continue;  // a writing run has finished it by now
    std::string windows = env.toWindows(dbf);
    if (windows.empty()) continue;
    auto actions = recoverTableIn(env, *root, windows, false, readOnly);
    out.insert(out.end(), actions.begin(), actions.end());
  }
  return out;
}

}  // namespace veldiag::tablestore
