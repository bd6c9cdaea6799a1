// The diagnostic package: the report, the two grids as CSV files and the product's debug logs,
// gathered in the work folder (the temporary folder + "\quentemp") and zipped into the package
// folder (AppPath + "\DiagnosticInfo\DiagnosticInfo.zip", or the caller's path). One call for
// every front end; it returns what went in, the zip's size and its SHA-256.
//
// Everything is reached through the installation's Env (platform/env.h). The work folder lies in a
// folder every user shares, so it is this user's private folder (platform/private_folder.h): made
// 0700, refused when the name is a link or belongs to another user, emptied of its regular files
// (never its subfolders) before each build. The report and the CSV files are written in
// Windows-1252 (base/windows1252.h), the code page the vendor reads them in; a character it lacks
// becomes "?". A log that cannot be copied is left out without notice, as the product did. The zip
// is replaced as a whole (platform/zip_archive.h): a failed build leaves an earlier package as it
// was.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "diagnosis/check_installation.h"
#include "environment/probe.h"
#include "fileaccess/installation.h"

namespace veldiag::package {

// What the package is made from: the facts the window shows, and the check's report when a check
// ran (without one, database_issues.csv holds its header line only).
struct PackageInputs {
  environment::ProbeFacts facts;
  std::optional<diagnosis::CheckReport> check;
};

struct PackageOptions {
  // Host path of the zip to write; empty: AppPath + "\DiagnosticInfo\DiagnosticInfo.zip" (the
  // folder made when missing).
  std::filesystem::path zipPath;
  // The report's date; empty: the time of the call (the Env's clock).
  std::optional<std::chrono::system_clock::time_point> now;
};

// Called as each step begins ("Writing the report", ...).
using PackageProgress = std::function<void(std::string_view step)>;

struct PackagedFile {
  std::string name;  // as it is in the zip
  uint64_t size = 0;
};

struct Package {
  std::string workFolder;           // Windows text
  std::vector<PackagedFile> files;  // in the zip's order
  std::filesystem::path zipPath;    // host path
  std::string zipWindowsPath;       // "" when no drive shows it
  uint64_t zipSize = 0;
  std::string sha256;  // 64 lower-case hex digits
};

// The names of the files every package holds.
inline constexpr const char* kReportFile = "general.txt";
inline constexpr const char* kProblemsFile = "database_issues.csv";
inline constexpr const char* kSystemFilesFile = "system_files.csv";

// Builds the package. Failures: kAccessDenied for a work folder that is a link or another user's;
// the Status of the write of the report or a CSV file, of the zip's folder or of the zip.
Result<Package> buildPackage(const fileaccess::Installation& installation,
                             const PackageInputs& inputs, const PackageOptions& options = {},
                             const PackageProgress& progress = {});

// The work folder's Windows text: GetTempFolder() + "\quentemp".
std::string packageWorkFolder(platform::Env& env);

}  // namespace veldiag::package
