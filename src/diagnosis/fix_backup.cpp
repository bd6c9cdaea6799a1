/*
 * Backs up a table's files before a fix changes it. The dbf path is resolved, and the .cdx and
 * .fpt names derived from it are added when they resolve. A successful backup is recorded in the
 * run's store, so the driver can link its folder to the problem. finishFixBackup later marks that
 * backup's repair state as done, with an outcome.
 */
#include "diagnosis/fix_backup.h"

#include "base/text.h"
#include "diagnosis/run_session.h"
#include "platform/env.h"

namespace veldiag::diagnosis {
namespace {

Result<std::filesystem::path> hostWithExtension(platform::Env& env, std::string_view dbfPath,
                                                const char* ext) {
  std::string text(dbfPath);
  size_t dot = text.rfind('.');
  size_t slash = text.rfind('\\');
  // The extension is cut only when the last dot follows the last backslash: C:\A.B\t.dbf becomes
  // C:\A.B\t, while C:\A.B\t stays whole.
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) text.resize(dot);
  return env.resolve(text + ext);
}

}  // namespace

Result<tablestore::Backup> backUpBeforeFix(RunSession& run, std::string_view path,
                                           const std::string& reason) {
  platform::Env& env = *run.installation().env;
  tablestore::TableFiles files;
  Result<std::filesystem::path> dbf = env.resolve(path);
  if (!dbf.isOk()) return dbf.status();
  files.dbf = dbf.value();
  Result<std::filesystem::path> cdx = hostWithExtension(env, path, ".cdx");
  // A companion file that fails to resolve is left out of the backup; only a failing dbf path ends
  // the call early.
  if (cdx.isOk()) files.cdx = cdx.value();
  Result<std::filesystem::path> fpt = hostWithExtension(env, path, ".fpt");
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
