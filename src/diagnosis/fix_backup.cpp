#include "diagnosis/fix_backup.h"

#include "base/text.h"
#include "diagnosis/run_session.h"
#include "platform/host.h"

namespace veldiag::diagnosis {
namespace {

Result<std::filesystem::path> hostWithExtension(std::string_view dbfPath, const char* ext) {
  std::string text(dbfPath);
  size_t dot = text.rfind('.');
  size_t slash = text.rfind('\\');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) text.resize(dot);
  return platform::resolveWindowsPath(text + ext);
}

}  // namespace

Result<tablestore::Backup> backUpBeforeFix(RunSession& run, std::string_view path,
                                           const std::string& reason) {
  tablestore::TableFiles files;
  Result<std::filesystem::path> dbf = platform::resolveWindowsPath(path);
  if (!dbf.isOk()) return dbf.status();
  files.dbf = dbf.value();
  Result<std::filesystem::path> cdx = hostWithExtension(path, ".cdx");
  if (cdx.isOk()) files.cdx = cdx.value();
  Result<std::filesystem::path> fpt = hostWithExtension(path, ".fpt");
  if (fpt.isOk()) files.fpt = fpt.value();
  Result<tablestore::Backup> backup =
      tablestore::backUpTable(run.installation(), toLower(path), files, reason, {});
  if (backup.isOk()) run.store.recordBackup(backup.value().manifest.backupFolder);
  return backup;
}

void finishFixBackup(tablestore::Backup& backup, const std::string& outcome) {
  (void)tablestore::setRepairState(backup, tablestore::RepairState::kDone, outcome);
}

}  // namespace veldiag::diagnosis
