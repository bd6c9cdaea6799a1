#include "package/package.h"

#include "base/windows1252.h"
#include "diagnosis/grid_csv.h"
#include "fileaccess/access_state.h"
#include "fileaccess/file_helpers.h"
#include "fileaccess/path_routines.h"
#include "package/report.h"
#include "platform/env.h"
#include "platform/hashing/sha256.h"
#include "platform/zip/zip_archive.h"

namespace veldiag::package {

namespace fs = std::filesystem;

namespace {

// The grid in the product's CSV form, as a whole-file write (no folder test for these files).
Status saveGridToCsv(platform::Env& env, const std::string& path,
                     const std::vector<diagnosis::GridRow>& rows) {
  auto file = env.openFile(path, platform::OpenMode::kReplace);
  if (!file) return file.status();
  file->setScratch();  // a work file: only the zip must reach the device
  Status written = file->write(utf8ToWindows1252(diagnosis::GridToCsv(rows)));
  Status closed = file->close();
  return written.isOk() ? closed : written;
}

// The work folder made or checked, and emptied of an earlier build's files.
Result<fs::path> prepareWorkFolder(platform::Env& env, const std::string& work) {
  auto host = env.resolve(work);
  if (!host) return host.status();
  VELDIAG_RETURN_IF_ERROR(env.preparePrivateFolder(*host));
  // A file that cannot be deleted stays, as the product's emptying ignored its errors.
  (void)env.removeRegularFiles(*host);
  return *host;
}

// The default zip's host path, its folder made when missing.
Result<fs::path> defaultZipPath(const fileaccess::Installation& installation) {
  platform::Env& env = *installation.env;
  const std::string folder = installation.appPath + "\\DiagnosticInfo\\";
  if (!fileaccess::FolderExists(env, folder)) {
    (void)fileaccess::CreateFolder(env, folder);  // a failure shows when the zip is written there
  }
  return env.resolve(folder + "\\DiagnosticInfo.zip");
}

}  // namespace

std::string packageWorkFolder(platform::Env& env) {
  return fileaccess::GetTempFolder(env) + "\\quentemp";
}

Result<Package> buildPackage(const fileaccess::Installation& installation,
                             const PackageInputs& inputs, const PackageOptions& options,
                             const PackageProgress& progress) {
  auto step = [&](std::string_view text) {
    if (progress) progress(text);
  };
  platform::Env& env = *installation.env;
  Package package;
  package.workFolder = packageWorkFolder(env);
  const std::string& work = package.workFolder;
  step("Preparing the work folder");
  auto workHost = prepareWorkFolder(env, work);
  if (!workHost) return workHost.status();

  step("Writing the report");
  fileaccess::AccessState access(installation);
  const std::string report =
      buildGeneralReport(env, inputs.facts, options.now ? *options.now : env.now());
  // The work folder's files are thrown away after zipping: only the zip is flushed to the device.
  constexpr auto kScratch = fileaccess::Durability::kScratch;
  Status written = fileaccess::WriteTextFile(access, work + "\\" + kReportFile,
                                             utf8ToWindows1252(report), kScratch);
  if (!written.isOk()) return written;
  const diagnosis::CheckReport* check = inputs.check ? &*inputs.check : nullptr;
  written = saveGridToCsv(env, work + "\\" + kProblemsFile, problemGrid(check));
  if (!written.isOk()) return written;
  written = saveGridToCsv(env, work + "\\" + kSystemFilesFile, systemFilesGrid(inputs.facts));
  if (!written.isOk()) return written;

  step("Copying the logs");
  const std::string& app = installation.appPath;
  // Copy failures leave the log out of the package, as the product's copies did.
  if (fileaccess::FileExists(env, app + "\\debuglog.txt")) {
    (void)fileaccess::CopyFileReplacing(env, app + "\\debuglog.txt", work + "\\debuglog.txt",
                                        kScratch);
  }
  if (fileaccess::FolderExists(env, app + "\\logs")) {
    (void)fileaccess::CopyMatchingFiles(env, app + "\\logs\\*.txt", work, kScratch);
  }

  step("Zipping");
  auto zipPath = options.zipPath.empty() ? defaultZipPath(installation)
                                         : Result<fs::path>(fs::absolute(options.zipPath));
  if (!zipPath) return zipPath.status();
  auto files = env.listRegularFiles(*workHost);
  if (!files) return files.status();
  std::vector<platform::ZipItem> items;
  for (const platform::RegularFile& file : *files) {
    items.push_back({*workHost / file.name, file.name});
    package.files.push_back({file.name, file.length});
  }
  Status zipped = platform::writeZipArchive(env, *zipPath, items);
  if (!zipped.isOk()) return zipped;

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
