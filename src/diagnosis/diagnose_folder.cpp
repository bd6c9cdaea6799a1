/*
 * Drives a diagnosis run. DiagnoseFolder lists the table files in and below a folder, and for each
 * one it reports progress, calls CheckTable, and then asks the window whether to stop. CheckTable
 * opens the file and runs the session's validators in order until one finds something. It records
 * that single problem with its repair or planned fix, then closes the handle. The problems gather
 * in the RunSession, which DiagnoseFolder clears at its start.
 */
#include "diagnosis/diagnose_folder.h"

#include <memory>

#include "base/numeric_text.h"
#include "base/text.h"
#include "diagnosis/fix_backup.h"
#include "diagnosis/folder_walk.h"
#include "diagnosis/table_checks.h"
#include "fileaccess/access_state.h"
#include "fileaccess/file_helpers.h"
#include "fileaccess/folder_access.h"
#include "fileaccess/path_routines.h"
#include "platform/folder_listing.h"
#include "schema/schema.h"
#include "tablestore/repair_recovery.h"
#include "tablestore/table_open.h"

namespace veldiag::diagnosis {

int16_t ProgressPercent(int64_t done, int64_t count) {
  // A count of zero or less gives 0, which also keeps the division below from dividing by zero.
  if (count <= 0) return 0;
  // Halves round to even: 1 of 8 is 12.5 and gives 12, while 3 of 8 is 37.5 and gives 38.
  return int16_t(RoundHalfEven(double(done) * 100.0 / double(count)));
}

void CheckTable(RunSession& run, const std::string& path, bool autoRepair) {
  // Validators are built on the first table and then reused for every later table of the same
  // session.
  if (run.validators.empty()) run.validators = MakeValidators();
  bool readOnly = run.readOnly();
  std::string name = fileaccess::FileNameOf(path, false);
  TableUnderTest& tested = run.current;
  tested.definition = schema::GetTableDefinition(name);
  tested.path = path;
  int openFailure = 0;  // only a read-only open reports it
  // Only the read-only open fills openFailure, so in a writing run it stays 0; the read-only
  // branch below uses it to tell a refusal for access or a lock from damage.
  tested.table = readOnly ? tablestore::OpenTableReadOnly(run.store, path, &openFailure)
                          : tablestore::OpenTable(run.store, path);

  if (!tested.definition.SkipChecks) {
    for (const std::unique_ptr<TableValidation>& check : run.validators) {
      Finding finding = check->Validate(run, tested);
      // The first check that finds something is the one reported, and the break below skips the
      // rest, so each table yields at most one problem.
      if (!finding.found()) continue;
      TableProblem problem;
      problem.TableName = name;
      problem.FilePath = path;
      problem.Message = finding.message;
      problem.Critical = check->CriticalError();
      problem.Kind = check->Kind();
      problem.Shown = finding.shown;
      if (readOnly) {
        // A writing run rebuilds a table the engine refuses as damaged, not one it may not
        // read or that another program holds locked.
        if (check->Kind() == CheckKind::kOpenFail &&
            fileaccess::FileExists(*run.installation().env, path) &&
            !tablestore::RefusalIsNotDamage(openFailure)) {
          problem.PlannedFix = "would rebuild";
        } else if (autoRepair && check->CanFixAutomatically()) {
          problem.PlannedFix = check->PlannedFix(tested);
        }
      } else if (autoRepair && check->CanFixAutomatically()) {
        const std::vector<std::string>& backups = run.store.backupsWritten();
        // The size of the backup list before the fix shows whether FixTable added a backup, so a
        // problem is linked only to a backup this fix wrote.
        size_t backupsBefore = backups.size();
        std::optional<bool> fixed = check->FixTable(run, tested);
        if (fixed.value_or(false)) problem.Repair = check->RepairAction();
        // An empty optional sets neither Repair nor FixFailure; only an explicit false records the
        // failure.
        if (fixed == std::optional<bool>(false)) problem.FixFailure = check->FixFailure();
        if (backups.size() > backupsBefore) problem.FixBackupFolder = backups.back();
      }
      run.problems.push_back(std::move(problem));
      break;
    }
  }
  // The close also runs when SkipChecks skipped the validators; the handle is nullptr when the
  // open failed.
  if (tested.table != nullptr) tablestore::CloseTable(run.store, tested.table);
}

std::vector<TableProblem> DiagnoseFolder(RunSession& run, std::string_view folder,
                                         DiagnosisWindow& window, bool autoRepair) {
  // Clearing first makes the returned vector hold only this call's problems, even when the session
  // is reused.
  run.problems.clear();
  std::string canonical = fileaccess::CanonicalFolder(*run.installation().env, folder);
  FolderWalk walked =
      walkFolder(run.store.access(), canonical, platform::kMaskNormal, "DBF", run.readOnly());
  run.linksNotFollowed = std::move(walked.skipped);
  const std::vector<std::string>& files = walked.tables;
  int64_t done = 0;
  for (const std::string& path : files) {
    // Progress is shown before each table, so with 10 files the calls give 0, 10, …, 90, and 100
    // is never shown by this loop.
    window.NotifyProgress(ProgressPercent(done, int64_t(files.size())));
    CheckTable(run, path, autoRepair);
    ++done;
    // Cancel is asked only after a table is checked and closed, so the table in hand is finished
    // and its problem kept.
    if (window.DiagnoseCancelled()) break;
  }
  return run.problems;
}

}  // namespace veldiag::diagnosis
