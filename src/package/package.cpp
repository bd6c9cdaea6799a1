#include "package/package.h"

#include "base/windows1252.h"
#include "diagnosis/grid_csv.h"
#include "fileaccess/access_state.h"
#include "fileaccess/file_helpers.h"
#include "fileaccess/path_routines.h"
#include "package/report.h"
#include "platform/host.h"
#include "platform/private_folder.h"
#include "platform/sha256.h"
#include "platform/zip_archive.h"

namespace veldiag::package {

namespace fs = std::filesystem;

namespace {

// The grid in the product's CSV form, as a whole-file write (no folder test for these files).
Status saveGridToCsv(const std::string& path, const std::vector<diagnosis::GridRow>& rows) {
  auto file = platform::openFile(path, platform::OpenMode::kReplace);
  if (!file) return file.status();
  file->setScratch();  // a work file: only the zip must reach the device
  Status written = file->write(utf8ToWindows1252(diagnosis::GridToCsv(rows)));
  Status closed = file->close();
  return written.isOk() ? closed : written;
}

// The work folder made or checked, and emptied of an earlier build's files.
Result<fs::path> prepareWorkFolder(const std::string& work) {
  auto host = platform::resolveWindowsPath(work);
  if (!host) return host.status();
  Status prepared = platform::preparePrivateFolder(*host);
  platform::forgetCachedListing(host->parent_path());  // the folder may be new
  if (!prepared.isOk()) return prepared;
  // A file that cannot be deleted stays, as the product's emptying ignored its errors.
  (void)platform::removeRegularFiles(*host);
  return *host;
}

// The default zip's host path, its folder made when missing.
Result<fs::path> defaultZipPath(const fileaccess::Installation& installation) {
  const std::string folder = installation.appPath + "\\DiagnosticInfo\\";
  if (!fileaccess::FolderExists(folder)) {
    (void)fileaccess::CreateFolder(folder);  // a failure shows when the zip is written there
  }
  return platform::resolveWindowsPath(folder + "\\DiagnosticInfo.zip");
}

}  // namespace

std::string packageWorkFolder() { return fileaccess::GetTempFolder() + "\\quentemp"; }

Result<Package> buildPackage(const fileaccess::Installation& installation,
                             const PackageInputs& inputs, const PackageOptions& options,
                             const PackageProgress& progress) {
  auto step = [&](std::string_view text) {
    if (progress) progress(text);
  };
  Package package;
  package.workFolder = packageWorkFolder();
  const std::string& work = package.workFolder;
  step("Preparing the work folder");
  auto workHost = prepareWorkFolder(work);
  if (!workHost) return workHost.status();

  step("Writing the report");
  fileaccess::AccessState access(installation);
  const std::string report =
      buildGeneralReport(inputs.facts, options.now.value_or(std::chrono::system_clock::now()));
  // The work folder's files are thrown away after zipping: only the zip is flushed to the device.
  constexpr auto kScratch = fileaccess::Durability::kScratch;
  Status written = fileaccess::WriteTextFile(access, work + "\\" + kReportFile,
                                             utf8ToWindows1252(report), kScratch);
  if (!written.isOk()) return written;
  const diagnosis::CheckReport* check = inputs.check ? &*inputs.check : nullptr;
  written = saveGridToCsv(work + "\\" + kProblemsFile, problemGrid(check));
  if (!written.isOk()) return written;
  written = saveGridToCsv(work + "\\" + kSystemFilesFile, systemFilesGrid(inputs.facts));
  if (!written.isOk()) return written;

  step("Copying the logs");
  const std::string& app = installation.appPath;
  // Copy failures leave the log out of the package, as the product's copies did.
  if (fileaccess::FileExists(app + "\\debuglog.txt")) {
    (void)fileaccess::CopyFileReplacing(app + "\\debuglog.txt", work + "\\debuglog.txt", kScratch);
  }
  if (fileaccess::FolderExists(app + "\\logs")) {
    (void)fileaccess::CopyMatchingFiles(app + "\\logs\\*.txt", work, kScratch);
  }

  step("Zipping");
  auto zipPath = options.zipPath.empty() ? defaultZipPath(installation)
                                         : Result<fs::path>(fs::absolute(options.zipPath));
  if (!zipPath) return zipPath.status();
  auto files = platform::listRegularFiles(*workHost);
  if (!files) return files.status();
  std::vector<platform::ZipItem> items;
  for (const platform::RegularFile& file : *files) {
    items.push_back({*workHost / file.name, file.name});
    package.files.push_back({file.name, file.length});
  }
  Status zipped = platform::writeZipArchive(*zipPath, items);
  if (!zipped.isOk()) return zipped;
  platform::forgetCachedListing(zipPath->parent_path());

  step("Computing the SHA-256");
  auto digest = platform::sha256OfFile(*zipPath);
  if (!digest) return digest.status();
  std::error_code ec;
  package.zipSize = fs::file_size(*zipPath, ec);
  if (ec) return Status::fromErrno(ec.value(), "stat " + zipPath->string());
  package.zipPath = *zipPath;
  package.zipWindowsPath = platform::toWindowsPath(*zipPath);
  package.sha256 = std::move(*digest);
  return package;
}

}  // namespace veldiag::package
