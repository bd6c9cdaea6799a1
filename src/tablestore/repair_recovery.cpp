// Recovery of interrupted repairs; see repair_recovery.h.
#include "tablestore/repair_recovery.h"

#include <filesystem>

#include "base/text.h"
#include "platform/host.h"
#include "tablestore/repair_backup.h"
#include "tablestore/repair_file_ops.h"
#include "tablestore/repair_manifest.h"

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
  // Started or backed up: whatever the repair changed goes back. In the started state nothing
  // was changed yet, but the files at the originals' places are then the originals, and the
  // backup may be incomplete, so only the temporaries are removed.
  if (m.state == RepairState::kStarted) {
    for (const auto& t : m.temporaries) {
      if (Status st = durableRemove(t); !st) a.status = st;
    }
    a.action = "closed";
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

// The unfinished manifests, optionally only those of one table or below one folder.
std::vector<std::pair<std::filesystem::path, RepairManifest>> unfinished() {
  std::vector<std::pair<std::filesystem::path, RepairManifest>> found;
  std::filesystem::path root = backupRoot();
  if (root.empty()) return found;
  for (const auto& path : findManifests(root)) {
    auto m = readManifest(path);
    if (m && isUnfinished(m->state)) found.emplace_back(path, std::move(m).value());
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

std::vector<RecoveryAction> recoverTable(std::string_view path) {
  std::vector<RecoveryAction> out;
  std::string lower = toLower(path);
  auto fixDbf = platform::resolveWindowsPath(replaceAll(lower, ".dbf", "_fix.dbf"));
  auto fixFpt = platform::resolveWindowsPath(replaceAll(lower, ".dbf", "_fix.fpt"));
  auto fixCdx = platform::resolveWindowsPath(replaceAll(lower, ".dbf", "_fix.cdx"));
  if (!fixDbf || !fixFpt || !fixCdx) return out;
  if (!isPresent(*fixDbf) && !isPresent(*fixFpt) && !isPresent(*fixCdx)) return out;
  auto dbf = platform::resolveWindowsPath(path);
  if (!dbf) return out;
  bool explained = false;
  for (auto& [manifestPath, m] : unfinished()) {
    bool mine = false;
    for (const auto& t : m.temporaries) mine = mine || t == fixDbf->string();
    if (!mine && !equalsIgnoreCase(m.hostTable, dbf->string())) continue;
    explained = true;
    out.push_back(finishManifest(manifestPath, m));
  }
  if (!explained) {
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
  for (auto& [manifestPath, m] : unfinished()) {
    if (!startsWith(m.hostTable, prefix)) continue;
    out.push_back(finishManifest(manifestPath, m));
  }
  // "_fix" files no manifest accounts for.
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(
           *hostFolder, std::filesystem::directory_options::skip_permission_denied, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    std::string file = it->path().filename().string();
    if (!endsWithIgnoreCase(file, "_fix.dbf")) continue;
    std::string base = file.substr(0, file.size() - 8);
    std::filesystem::path dbf = it->path().parent_path() / (base + ".dbf");
    auto orphans = recoverOrphans(dbf, it->path(), it->path().parent_path() / (base + "_fix.fpt"));
    out.insert(out.end(), orphans.begin(), orphans.end());
  }
  return out;
}

}  // namespace veldiag::tablestore
