// Backup and restore of a table's files; see repair_backup.h.
#include "tablestore/repair_backup.h"

#include <fmt/format.h>

#include <ctime>
#include <optional>

#include "base/text.h"
#include "fileaccess/installation.h"
#include "platform/dos_attributes.h"
#include "platform/host_path.h"
#include "tablestore/repair_file_ops.h"

namespace veldiag::tablestore {
namespace {

// What a name leads to (links followed), as the backup asks: nullopt when nothing.
std::optional<platform::FileFacts> factsOf(platform::Env& env, const std::filesystem::path& path) {
  auto facts = env.hostFacts(path);
  if (!facts) return std::nullopt;
  return *facts;
}

bool isFolder(const std::optional<platform::FileFacts>& facts) {
  return facts && (facts->attributes & platform::kAttributeDirectory) != 0;
}

// The table's folder below AppPath ("\Databases\Quenvale"); a folder outside it keeps its whole
// path, drive letter and UNC name turned into plain folder names.
std::string folderBelowApp(const std::string& app, const std::string& table) {
  size_t slash = table.rfind('\\');
  std::string folder = slash == std::string::npos ? "" : table.substr(0, slash);
  if (!app.empty() && startsWithIgnoreCase(folder, app) &&
      (folder.size() == app.size() || folder[app.size()] == '\\')) {
    return folder.substr(app.size());
  }
  std::string plain = replaceAll(folder, ":", "");
  while (startsWith(plain, "\\")) plain.erase(0, 1);
  return "\\" + plain;
}

}  // namespace

std::filesystem::path backupRoot(const fileaccess::Installation& installation) {
  if (installation.appPath.empty()) return {};
  auto host = installation.env->resolve(installation.appPath + "\\DiagnosticInfo\\Backup");
  return host ? *host : std::filesystem::path();
}

Result<Backup> backUpTable(const fileaccess::Installation& installation, const std::string& table,
                           const TableFiles& files, const std::string& reason,
                           std::vector<std::filesystem::path> temporaries, BackupMethod method) {
  platform::Env& env = *installation.env;
  const std::string& app = installation.appPath;
  if (app.empty()) return Status::notFound("no installation folder for a backup");
  std::tm tm = env.localTime(env.now());
  std::string stamp = fmt::format("{:04}{:02}{:02}_{:02}{:02}{:02}", tm.tm_year + 1900,
                                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  std::string base = app + "\\DiagnosticInfo\\Backup\\" + stamp;
  std::string below = folderBelowApp(app, table);
  std::string windowsFolder;
  std::filesystem::path folder;
  for (int attempt = 1;; ++attempt) {
    windowsFolder = (attempt == 1 ? base : base + "_" + std::to_string(attempt)) + below;
    auto host = env.resolve(windowsFolder);
    if (!host) return host.status();
    folder = *host;
    // The folder is claimed by making it, not by looking for it: another check backing up a
    // table in the same second then takes the next name instead of sharing this one.
    VELDIAG_RETURN_IF_ERROR(makeFolders(env, folder.parent_path()));
    Status made = env.createHostFolder(folder);
    if (made) break;
    if (!isFolder(factsOf(env, folder))) {
      return platform::retitled(made, "create folder " + folder.string());
    }
    if (attempt > 1000) return Status::ioError("no free backup folder under " + base);
  }

  Backup b;
  b.env = &env;
  b.manifestPath =
      folder / platform::hostPathOf(platform::hostPathText(files.dbf.stem()) + ".repair.json");
  RepairManifest& m = b.manifest;
  m.table = table;
  m.hostTable = files.dbf;
  if (auto install = env.resolve(installation.appPath)) m.installFolder = *install;
  m.reason = reason;
  m.backupFolder = windowsFolder;
  m.stamp = fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", tm.tm_year + 1900, tm.tm_mon + 1,
                        tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  m.temporaries = std::move(temporaries);
  for (const auto* original : {&files.dbf, &files.cdx, &files.fpt}) {
    BackedUpFile f;
    f.original = *original;
    auto facts = factsOf(env, *original);
    f.existed = facts && !isFolder(facts);
    if (f.existed) {
      f.backup = folder / original->filename();
      f.size = facts->length;
    }
    m.files.push_back(f);
  }
  m.state = RepairState::kStarted;
  VELDIAG_RETURN_IF_ERROR(writeManifest(env, b.manifestPath, m));
  // A failure part way puts back what was moved, so the table is as it was found.
  auto undo = [&](Status why) -> Status {
    for (const auto& f : m.files) {
      if (f.existed && !factsOf(env, f.original) && factsOf(env, f.backup)) {
        if (Status st = durableMove(env, f.backup, f.original); !st) {
          return Status::ioError(why.message() + "; moving " + platform::hostPathText(f.original) +
                                 " back failed: " + st.message());
        }
      }
    }
    return why;
  };
  for (const auto& f : m.files) {
    if (!f.existed) continue;
    Status moved = method == BackupMethod::kMove ? durableMove(env, f.original, f.backup)
                                                 : Status::unsupported("copy");
    if (moved.code() == StatusCode::kUnsupported) {
      moved = durableCopy(env, f.original, f.backup);
    }
    if (!moved) return undo(moved);
    if (auto copied = factsOf(env, f.backup); !copied || copied->length != f.size) {
      return undo(Status::ioError("the backup of " + platform::hostPathText(f.original) +
                                  " is incomplete"));
    }
  }
  m.state = RepairState::kBackedUp;
  if (Status st = writeManifest(env, b.manifestPath, m); !st) return undo(st);
  return b;
}

Status setRepairState(Backup& backup, RepairState state, const std::string& outcome) {
  backup.manifest.state = state;
  backup.manifest.outcome = outcome;
  return writeManifest(*backup.env, backup.manifestPath, backup.manifest);
}

namespace {

// Removes files beside original whose names differ from its name only in letter case: a repair
// working on lower-cased path text makes its files under lower-case names, which a host that
// tells case apart keeps beside the original names.
Status removeCaseVariants(platform::Env& env, const std::filesystem::path& original) {
  std::string name = platform::hostPathText(original.filename());
  auto entries = env.listHostFolder(original.parent_path());
  if (!entries) return Status::ok();  // no folder to list, no variant in it
  for (const platform::HostEntry& entry : *entries) {
    if (entry.name != name && equalsIgnoreCase(entry.name, name)) {
      VELDIAG_RETURN_IF_ERROR(
          durableRemove(env, original.parent_path() / platform::hostPathOf(entry.name)));
    }
  }
  return Status::ok();
}

}  // namespace

std::filesystem::path backupOf(const RepairManifest& manifest,
                               const std::filesystem::path& original) {
  for (const auto& f : manifest.files) {
    if (f.existed && f.original.native() == original.native()) return f.backup;
  }
  return {};
}

Status restoreOriginals(platform::Env& env, const RepairManifest& manifest) {
  for (const auto& f : manifest.files) {
    VELDIAG_RETURN_IF_ERROR(removeCaseVariants(env, f.original));
    if (f.existed) {
      VELDIAG_RETURN_IF_ERROR(durableCopy(env, f.backup, f.original));
    } else {
      VELDIAG_RETURN_IF_ERROR(durableRemove(env, f.original));
    }
  }
  for (const auto& t : manifest.temporaries) VELDIAG_RETURN_IF_ERROR(durableRemove(env, t));
  return Status::ok();
}

}  // namespace veldiag::tablestore
