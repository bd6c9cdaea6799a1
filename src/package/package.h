// The diagnostic package: the report, the two grids as CSV files and the product's debug logs,
// gathered in the work folder (the temporary folder + "\quentemp") and zipped into the package
// folder (AppPath + "\DiagnosticInfo\DiagnosticInfo.zip", or the caller's path), with a
// manifest.txt that lists each file's size and SHA-256, the logs that were cut or skipped and
// why, and whether the database check it carries is whole. One call for every front end; it
// returns what went in, the zip's size and its SHA-256. previewPackage says the same without
// writing anything.
//
// Everything is reached through the installation's Env (platform/env.h). The work folder lies in a
// folder every user shares, so it is this user's private folder (platform/private_folder.h): made
// 0700, refused when the name is a link or belongs to another user, emptied of its regular files
// (never its subfolders) before each build. The report and the CSV files are written in
// Windows-1252 (base/windows1252.h), the code page the vendor reads them in; a character it lacks
// becomes "?". The logs are taken only when they are regular files inside the installation, cut
// and capped by the limits of log_collection.h, and copied and zipped in bounded memory. Before
// anything is written the free space of the work and package folders is checked. The zip is
// replaced as a whole (platform/zip_archive.h): a failed or cancelled build leaves an earlier
// package as it was.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "diagnosis/check_installation.h"
#include "environment/probe.h"
#include "fileaccess/installation.h"
#include "package/log_collection.h"

namespace veldiag::package {

// What the package is made from: the facts the window shows, and the check's report when a check
// ran (without one, database_issues.csv holds its header line only).
struct PackageInputs {
  environment::ProbeFacts facts;
  std::optional<diagnosis::CheckReport> check;
  // Why the package holds no check though one was asked for ("" otherwise).
  std::string checkError;
};

// How much of the database the package's problem list covers.
enum class CheckCoverage { kNotRun, kWhole, kPartial };
CheckCoverage coverageOf(const std::optional<diagnosis::CheckReport>& check);
// One line on the check the package carries ("complete: 58 tables checked, ...", "partial: the
// check was cancelled after 12 tables; the problem list is incomplete", "not run").
std::string checkSummary(const PackageInputs& inputs);

// Progress of a build: step as each step begins ("Copying the logs", ...); bytes with the bytes
// copied and zipped so far out of about total.
struct PackageProgress {
  std::function<void(std::string_view step)> step;
  std::function<void(uint64_t done, uint64_t total)> bytes;
};

struct PackageOptions {
  // Host path of the zip to write; empty: AppPath + "\DiagnosticInfo\DiagnosticInfo.zip" (the
  // folder made when missing).
  std::filesystem::path zipPath;
  // The report's date; empty: the time of the call (the Env's clock).
  std::optional<std::chrono::system_clock::time_point> now;
  // The limits; empty: those of the installation's settings.
  std::optional<PackageLimits> limits;
  // A stop request ends the build with kCancelled; the earlier zip stays.
  std::stop_token stop;
};

struct PackagedFile {
  std::string name;  // as it is in the zip
  uint64_t size = 0;
  std::string sha256;  // 64 lower-case hex digits; "" in a preview
};

struct Package {
  std::string workFolder;           // Windows text
  std::vector<PackagedFile> files;  // in the zip's order
  std::vector<PlannedLog> logs;     // every log met: taken, cut or skipped, with the reason
  CheckCoverage coverage = CheckCoverage::kNotRun;
  std::string checkSummary;
  std::filesystem::path zipPath;  // host path
  std::string zipWindowsPath;     // "" when no drive shows it
  uint64_t zipSize = 0;
  std::string sha256;  // 64 lower-case hex digits
};

// The names of the files every package holds.
inline constexpr const char* kReportFile = "general.txt";
inline constexpr const char* kProblemsFile = "database_issues.csv";
inline constexpr const char* kSystemFilesFile = "system_files.csv";
inline constexpr const char* kManifestFile = "manifest.txt";

// Builds the package. Failures: kInvalidArgument for a limit setting that is no size;
// kAccessDenied for a work folder that is a link or another user's; kIoError "not enough free
// space ..." before anything is written; kCancelled; the Status of the write of the report, a
// CSV file, a log, the zip's folder or the zip. A log that cannot be read is named in the
// manifest and left out.
Result<Package> buildPackage(const fileaccess::Installation& installation,
                             const PackageInputs& inputs, const PackageOptions& options = {},
                             const PackageProgress& progress = {});

// What buildPackage would put in, written nowhere: every file with its size (the logs as listed
// now, a cut one with the size it would have), every log cut or skipped with the reason, the
// zip's path, and the free space the build would need and find.
struct PackagePreview {
  Package package;  // files without digests; zipSize 0
  uint64_t bytesNeeded = 0;
  uint64_t bytesFree = 0;
  bool enoughSpace = true;
};
Result<PackagePreview> previewPackage(const fileaccess::Installation& installation,
                                      const PackageInputs& inputs,
                                      const PackageOptions& options = {});

// The work folder's Windows text: GetTempFolder() + "\quentemp".
std::string packageWorkFolder(platform::Env& env);

}  // namespace veldiag::package
