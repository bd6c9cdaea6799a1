// Backup and restore of a table's files; see repair_backup.h.
#include "tablestore/repair_backup.h"

#include <fmt/format.h>

#include <ctime>

#include "base/text.h"
#include "fileaccess/installation.h"
#include "platform/host.h"
#include "tablestore/repair_file_ops.h"

namespace veldiag::tablestore {
namespace {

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
  auto host = platform::resolveWindowsPath(installation.appPath + "\\DiagnosticInfo\\Backup");
  return host ? *host : std::filesystem::path();
}

Result<Backup> backUpTable(const fileaccess::Installation& installation, const std::string& table,
                           const TableFiles& files, const std::string& reason,
                           std::vector<std::string> temporaries, BackupMethod method) {
  const std::string& app = installation.appPath;
  if (app.empty()) return Status::notFound("no installation folder for a backup");
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  std::string stamp = fmt::format("{:04}{:02}{:02}_{:02}{:02}{:02}", tm.tm_year + 1900,
                                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  std::string base = app + "\\DiagnosticInfo\\Backup\\" + stamp;
  std::string below = folderBelowApp(app, table);
  std::string windowsFolder;
  std::filesystem::path folder;
  for (int attempt = 1;; ++attempt) {
    windowsFolder = (attempt == 1 ? base : base + "_" + std::to_string(attempt)) + below;
    auto host = platform::resolveWindowsPath(windowsFolder);
    if (!host) return host.status();
    folder = *host;
    // The folder is claimed by making it, not by looking for it: another check backing up a
    // table in the same second then takes the next name instead of sharing this one.
    VELDIAG_RETURN_IF_ERROR(makeFolders(folder.parent_path()));
    std::error_code ec;
    if (std::filesystem::create_directory(folder, ec)) break;
    if (ec) return Status::fromErrno(ec.value(), "create folder " + folder.string());
    if (attempt > 1000) return Status::ioError("no free backup folder under " + base);
  }
  VELDIAG_RETURN_IF_ERROR(makeFolders(folder));  // made; this tells the listing cache

  Backup b;
  b.manifestPath = folder / (files.dbf.stem().string() + ".repair.json");
  RepairManifest& m = b.manifest;
  m.table = table;
  m.hostTable = files.dbf.string();
  if (auto install = platform::resolveWindowsPath(installation.appPath)) m.installFolder = *install;
  m.reason = reason;
  m.backupFolder = windowsFolder;
  m.stamp = fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", tm.tm_year + 1900, tm.tm_mon + 1,
                        tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  m.temporaries = std::move(temporaries);
  for (const auto* original : {&files.dbf, &files.cdx, &files.fpt}) {
    BackedUpFile f;
    f.original = original->string();
    std::error_code ec;
    f.existed = std::filesystem::is_regular_file(*original, ec);
    if (f.existed) {
      f.backup = (folder / original->filename()).string();
      f.size = std::filesystem::file_size(*original, ec);
    }
    m.files.push_back(f);
  }
  m.state = RepairState::kStarted;
  VELDIAG_RETURN_IF_ERROR(writeManifest(b.manifestPath, m));
  // A failure part way puts back what was moved, so the table is as it was found.
  auto undo = [&](Status why) -> Status {
    for (const auto& f : m.files) {
      std::error_code ec;
      if (f.existed && !std::filesystem::exists(f.original, ec) &&
          std::filesystem::exists(f.backup, ec)) {
        if (Status st = durableMove(f.backup, f.original); !st) {
          return Status::ioError(why.message() + "; moving " + f.original +
                                 " back failed: " + st.message());
        }
      }
    }
    return why;
  };
  for (const auto& f : m.files) {
    if (!f.existed) continue;
    Status moved = method == BackupMethod::kMove ? durableMove(f.original, f.backup)
                                                 : Status::unsupported("copy");
    if (moved.code() == StatusCode::kUnsupported) {
      moved = durableCopy(f.original, f.backup);
    }
    if (!moved) return undo(moved);
    std::error_code ec;
    if (std::filesystem::file_size(f.backup, ec) != f.size || ec) {
      return undo(Status::ioError("the backup of " + f.original + " is incomplete"));
    }
  }
  m.state = RepairState::kBackedUp;
  if (Status st = writeManifest(b.manifestPath, m); !st) return undo(st);
  return b;
}

Status setRepairState(Backup& backup, RepairState state, const std::string& outcome) {
  backup.manifest.state = state;
  backup.manifest.outcome = outcome;
  return writeManifest(backup.manifestPath, backup.manifest);
}

namespace {

// Removes files beside original whose names differ from its name only in letter case: a repair
// working on lower-cased path text makes its files under lower-case names, which a host that
// tells case apart keeps beside the original names.
Status removeCaseVariants(const std::filesystem::path& original) {
  std::error_code ec;
  std::string name = original.filename().string();
  for (const auto& entry : std::filesystem::directory_iterator(original.parent_path(), ec)) {
    std::string other = entry.path().filename().string();
    if (other != name && equalsIgnoreCase(other, name)) {
      VELDIAG_RETURN_IF_ERROR(durableRemove(entry.path()));
    }
  }
  return Status::ok();
}

}  // namespace

std::filesystem::path backupOf(const RepairManifest& manifest,
                               const std::filesystem::path& original) {
  for (const auto& f : manifest.files) {
    if (f.existed && f.original == original.string()) return f.backup;
  }
  return {};
}

Status restoreOriginals(const RepairManifest& manifest) {
  for (const auto& f : manifest.files) {
    VELDIAG_RETURN_IF_ERROR(removeCaseVariants(f.original));
    if (f.existed) {
      VELDIAG_RETURN_IF_ERROR(durableCopy(f.backup, f.original));
    } else {
      VELDIAG_RETURN_IF_ERROR(durableRemove(f.original));
    }
  }
  for (const auto& t : manifest.temporaries) VELDIAG_RETURN_IF_ERROR(durableRemove(t));
  return Status::ok();
}

}  // namespace veldiag::tablestore
