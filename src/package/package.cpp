#include "package/package.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/windows1252.h"
#include "diagnosis/grid_csv.h"
#include "fileaccess/access_state.h"
#include "fileaccess/file_helpers.h"
#include "fileaccess/path_routines.h"
#include "package/report.h"
#include "platform/env.h"
#include "platform/folder_listing.h"
#include "platform/hashing/sha256.h"
#include "platform/host_path.h"
#include "platform/zip/zip_archive.h"

namespace veldiag::package {

namespace fs = std::filesystem;

namespace {

// What the build must leave free on a disk besides its own files, so the product still has room.
constexpr uint64_t kFreeSpaceMargin = uint64_t(8) << 20;
// Room for the manifest before it is written.
constexpr uint64_t kManifestAllowance = 64 * 1024;

// A file the build writes from memory, with its bytes as they go to disk.
struct MadeFile {
  std::string name;
  std::string bytes;
};

// The three files the window's texts make, in Windows-1252.
std::vector<MadeFile> madeFiles(platform::Env& env, const PackageInputs& inputs,
                                std::chrono::system_clock::time_point now) {
  const diagnosis::CheckReport* check = inputs.check ? &*inputs.check : nullptr;
  return {
      {kReportFile, utf8ToWindows1252(buildGeneralReport(env, inputs.facts, now)) + "\r\n"},
      {kProblemsFile, utf8ToWindows1252(diagnosis::GridToCsv(problemGrid(check)))},
      {kSystemFilesFile, utf8ToWindows1252(diagnosis::GridToCsv(systemFilesGrid(inputs.facts)))},
  };
}

std::vector<std::string> ownNames() {
  return {kReportFile, kProblemsFile, kSystemFilesFile, kManifestFile};
}

// The grid in the product's CSV form, as a whole-file write (no folder test for these files).
Status writeMadeFile(platform::Env& env, const std::string& path, const std::string& bytes) {
  auto file = env.openFile(path, platform::OpenMode::kReplace);
  if (!file) return file.status();
  file->setScratch();  // a work file: only the zip must reach the device
  Status written = file->write(bytes);
  Status closed = file->close();
  return written.isOk() ? closed : written;
}

// The work folder made or checked, and emptied of an earlier build's files.
Result<fs::path> prepareWorkFolder(platform::Env& env, const std::string& work) {
  auto host = env.resolve(work);
  if (!host) return host.status();
  VELDIAG_RETURN_IF_ERROR(env.preparePrivateFolder(*host));
  // A file that cannot be deleted stays, as the product's emptying ignored its errors; it is
  // never zipped, since the zip takes only what this build wrote.
  (void)env.removeRegularFiles(*host);
  return *host;
}

std::string defaultZipFolder(const fileaccess::Installation& installation) {
  return installation.appPath + "\\DiagnosticInfo\\";
}

// The default zip's host path, its folder made when missing.
Result<fs::path> defaultZipPath(const fileaccess::Installation& installation) {
  platform::Env& env = *installation.env;
  const std::string folder = defaultZipFolder(installation);
  if (!fileaccess::FolderExists(env, folder)) {
    (void)fileaccess::CreateFolder(env, folder);  // a failure shows when the zip is written there
  }
  return env.resolve(folder + "\\DiagnosticInfo.zip");
}

// The nearest folder at or above path that exists (the free space of a folder not made yet).
fs::path existingFolderOf(platform::Env& env, fs::path path) {
  while (env.pathKind(path) != platform::Env::PathKind::kFolder && path.has_relative_path()) {
    path = path.parent_path();
  }
  return path;
}

struct SpaceCheck {
  uint64_t needed = 0;
  uint64_t free = 0;
  bool enough = true;
  std::string where;
};

// Whether the work folder and the zip's folder have room: the work files, then a zip about as
// big (deflate never grows data by more than a few bytes per block), each disk keeping a margin.
SpaceCheck checkFreeSpace(platform::Env& env, const fs::path& workFolder, const fs::path& zipFolder,
                          uint64_t workBytes) {
  const uint64_t zipBytes = workBytes + workBytes / 100 + (uint64_t(1) << 20);
  const fs::path zipAt = existingFolderOf(env, zipFolder);
  auto workId = env.fileIdentity(workFolder);
  auto zipId = env.fileIdentity(zipAt);
  const bool oneDisk = workId && zipId && workId->device == zipId->device;
  SpaceCheck result;
  auto check = [&](const fs::path& folder, uint64_t bytes) {
    auto free = env.freeSpace(folder);
    if (!free) return;  // a file system that cannot say: the writes will tell
    if (result.enough && *free < bytes + kFreeSpaceMargin) {
      result.enough = false;
      result.where = folder.string();
      result.needed = bytes + kFreeSpaceMargin;
      result.free = *free;
    } else if (result.enough) {
      result.needed = std::max(result.needed, bytes + kFreeSpaceMargin);
      result.free = std::max(result.free, *free);
    }
  };
  if (oneDisk) {
    check(workFolder, workBytes + zipBytes);
  } else {
    check(workFolder, workBytes);
    check(zipAt, zipBytes);
  }
  return result;
}

Status noRoom(const SpaceCheck& space) {
  return Status::ioError(fmt::format(
      "not enough free space for the package: it needs {} on the disk of {}, where {} {} free "
      "(the previous package is kept)",
      sizeText(space.needed), space.where, sizeText(space.free),
      space.free == 1 ? "byte is" : "are"));
}

std::string manifestText(platform::Env& env, std::chrono::system_clock::time_point now,
                         const std::string& summary, const std::vector<PackagedFile>& files,
                         const std::vector<PlannedLog>& logs) {
  std::string text = "VelDiag diagnostic package manifest\r\n";
  text += fmt::format("Built: {} by VelDiag {}\r\n", reportDate(env, now), VELDIAG_VERSION_TEXT);
  text += "Database check: " + summary + "\r\n";
  text += "\r\nFiles (name, size in bytes, SHA-256):\r\n";
  for (const PackagedFile& file : files) {
    text += fmt::format("  {}\t{}\t{}\r\n", file.name, file.size, file.sha256);
  }
  bool cutHeader = false;
  for (const PlannedLog& log : logs) {
    if (log.action != LogAction::kCut) continue;
    if (!cutHeader) text += "\r\nCut to their last part (log, its size, why):\r\n";
    cutHeader = true;
    text += fmt::format("  {}\t{}\t{}\r\n", log.shownName, log.size, log.reason);
  }
  bool skipHeader = false;
  for (const PlannedLog& log : logs) {
    if (log.action != LogAction::kSkipped) continue;
    if (!skipHeader) text += "\r\nLeft out (name, why):\r\n";
    skipHeader = true;
    text += fmt::format("  {}\t{}\r\n", log.shownName, log.reason);
  }
  return utf8ToWindows1252(text);
}

bool inFolderOrder(const PackagedFile& a, const PackagedFile& b) {
  return platform::comesBeforeInFolder(a.name, b.name);
}

uint64_t plannedBytes(const std::vector<MadeFile>& made, const std::vector<PlannedLog>& logs) {
  uint64_t bytes = kManifestAllowance;
  for (const MadeFile& file : made) bytes += file.bytes.size();
  for (const PlannedLog& log : logs) bytes += log.packagedBytes;
  return bytes;
}

// The caller's limits, else those of the settings.
Result<PackageLimits> limitsOf(platform::Env& env, const PackageOptions& options) {
  if (options.limits) return *options.limits;
  return packageLimitsFrom(env.settings());
}

}  // namespace

CheckCoverage coverageOf(const std::optional<diagnosis::CheckReport>& check) {
  if (!check) return CheckCoverage::kNotRun;
  return check->cancelled ? CheckCoverage::kPartial : CheckCoverage::kWhole;
}

std::string checkSummary(const PackageInputs& inputs) {
  if (!inputs.check) {
    return inputs.checkError.empty() ? "not run" : "not run: " + inputs.checkError;
  }
  const diagnosis::CheckReport& check = *inputs.check;
  const std::string counts = diagnosis::countsText(check);
  if (check.cancelled) {
    return "partial: the check was cancelled (" + counts + "); the problem list is incomplete";
  }
  return "complete: " + counts;
}

std::string packageWorkFolder(platform::Env& env) {
  return fileaccess::GetTempFolder(env) + "\\quentemp";
}

Result<PackagePreview> previewPackage(const fileaccess::Installation& installation,
                                      const PackageInputs& inputs, const PackageOptions& options) {
  platform::Env& env = *installation.env;
  auto limits = limitsOf(env, options);
  if (!limits) return limits.status();
  PackagePreview preview;
  Package& package = preview.package;
  package.workFolder = packageWorkFolder(env);
  package.coverage = coverageOf(inputs.check);
  package.checkSummary = checkSummary(inputs);
  const std::vector<MadeFile> made = madeFiles(env, inputs, options.now ? *options.now : env.now());
  uint64_t madeBytes = 0;
  for (const MadeFile& file : made) {
    package.files.push_back({file.name, file.bytes.size(), ""});
    madeBytes += file.bytes.size();
  }
  auto appFolder = env.resolve(installation.appPath);
  if (appFolder) package.logs = planLogs(env, *appFolder, *limits, ownNames(), madeBytes);
  for (const PlannedLog& log : package.logs) {
    if (log.action != LogAction::kSkipped) {
      package.files.push_back({log.packageName, log.packagedBytes, ""});
    }
  }
  package.files.push_back({kManifestFile, 0, ""});
  std::sort(package.files.begin(), package.files.end(), inFolderOrder);

  if (options.zipPath.empty()) {
    auto zip = env.resolve(defaultZipFolder(installation) + "\\DiagnosticInfo.zip");
    if (zip) package.zipPath = *zip;
  } else {
    package.zipPath = fs::absolute(options.zipPath);
  }
  package.zipWindowsPath = package.zipPath.empty() ? "" : env.toWindows(package.zipPath);
  auto work = env.resolve(package.workFolder);
  if (work) {
    const SpaceCheck space =
        checkFreeSpace(env, existingFolderOf(env, *work), package.zipPath.parent_path(),
                       plannedBytes(made, package.logs));
    preview.bytesNeeded = space.needed;
    preview.bytesFree = space.free;
    preview.enoughSpace = space.enough;
  }
  return preview;
}

Result<Package> buildPackage(const fileaccess::Installation& installation,
                             const PackageInputs& inputs, const PackageOptions& options,
                             const PackageProgress& progress) {
  auto step = [&](std::string_view text) {
    if (progress.step) progress.step(text);
  };
  platform::Env& env = *installation.env;
  auto limits = limitsOf(env, options);
  if (!limits) return limits.status();
  const auto now = options.now ? *options.now : env.now();

  Package package;
  package.workFolder = packageWorkFolder(env);
  package.coverage = coverageOf(inputs.check);
  package.checkSummary = checkSummary(inputs);
  const std::string& work = package.workFolder;
  step("Preparing the work folder");
  auto workHost = prepareWorkFolder(env, work);
  if (!workHost) return workHost.status();

  const std::vector<MadeFile> made = madeFiles(env, inputs, now);
  uint64_t madeBytes = 0;
  for (const MadeFile& file : made) madeBytes += file.bytes.size();
  auto appFolder = env.resolve(installation.appPath);
  if (appFolder) package.logs = planLogs(env, *appFolder, *limits, ownNames(), madeBytes);

  auto zipPath = options.zipPath.empty() ? defaultZipPath(installation)
                                         : Result<fs::path>(fs::absolute(options.zipPath));
  if (!zipPath) return zipPath.status();
  const uint64_t workBytes = plannedBytes(made, package.logs);
  const SpaceCheck space = checkFreeSpace(env, *workHost, zipPath->parent_path(), workBytes);
  if (!space.enough) return noRoom(space);

  // From here on a failure empties the work folder again, so a failed build gives its room back.
  auto failed = [&](Status status) -> Result<Package> {
    (void)env.removeRegularFiles(*workHost);
    return status;
  };
  uint64_t total = 0;  // bytes to copy, then to zip
  for (const PlannedLog& log : package.logs) total += log.packagedBytes;
  total += workBytes;
  uint64_t done = 0;
  auto moved = [&](uint64_t bytes) {
    if (progress.bytes) progress.bytes(std::min(done + bytes, total), total);
  };

  step("Writing the report");
  fileaccess::AccessState access(installation);
  // The report goes through the product's file statement (its folder tested first); the work
  // folder's files are thrown away after zipping, so only the zip is flushed to the device.
  Status written = fileaccess::WriteTextFile(access, work + "\\" + kReportFile,
                                             made[0].bytes.substr(0, made[0].bytes.size() - 2),
                                             fileaccess::Durability::kScratch);
  if (!written.isOk()) return failed(written);
  for (size_t i = 1; i < made.size(); ++i) {
    written = writeMadeFile(env, work + "\\" + made[i].name, made[i].bytes);
    if (!written.isOk()) return failed(written);
  }
  for (const MadeFile& file : made) {
    platform::Sha256 hash;
    hash.update(file.bytes);
    auto digest = hash.finish();
    if (!digest) return failed(digest.status());
    package.files.push_back({file.name, file.bytes.size(), *digest});
  }

  step("Copying the logs");
  for (PlannedLog& log : package.logs) {
    if (log.action == LogAction::kSkipped) continue;
    auto copied =
        copyPlannedLog(env, *appFolder, log, limits->logLimit,
                       *workHost / platform::hostPathOf(log.packageName), options.stop, moved);
    if (!copied) {
      if (copied.status().code() == StatusCode::kCancelled) return failed(copied.status());
      // Gone, swapped for a link or unreadable since the listing: left out and named.
      log.action = LogAction::kSkipped;
      log.reason = "cannot be copied: " + copied.status().message();
      log.packagedBytes = 0;
      continue;
    }
    done += log.packagedBytes;
    package.files.push_back({log.packageName, copied->size, copied->sha256});
  }
  std::sort(package.files.begin(), package.files.end(), inFolderOrder);

  const std::string manifest =
      manifestText(env, now, package.checkSummary, package.files, package.logs);
  written = writeMadeFile(env, work + "\\" + kManifestFile, manifest);
  if (!written.isOk()) return failed(written);
  {
    platform::Sha256 hash;
    hash.update(manifest);
    auto digest = hash.finish();
    if (!digest) return failed(digest.status());
    package.files.push_back({kManifestFile, manifest.size(), *digest});
  }
  std::sort(package.files.begin(), package.files.end(), inFolderOrder);

  step("Zipping");
  std::vector<platform::ZipItem> items;
  for (const PackagedFile& file : package.files) {
    items.push_back({*workHost / platform::hostPathOf(file.name), file.name});
  }
  const uint64_t zipStart = done;
  platform::ZipWriteControl control;
  control.stop = options.stop;
  control.read = [&](uint64_t read) {
    done = zipStart + read;
    moved(0);
  };
  Status zipped = platform::writeZipArchive(env, *zipPath, items, control);
  if (!zipped.isOk()) return failed(zipped);

  step("Computing the SHA-256");
  auto digest = platform::sha256OfFile(env, *zipPath);
  if (!digest) return digest.status();
  auto zipFacts = env.hostFacts(*zipPath);
  if (!zipFacts) return platform::retitled(zipFacts.status(), "stat " + zipPath->string());
  package.zipSize = zipFacts->length;
  package.zipPath = *zipPath;
  package.zipWindowsPath = env.toWindows(*zipPath);
  package.sha256 = std::move(*digest);
  return package;
}

}  // namespace veldiag::package
