// The diagnosis driver: walks a database folder and every folder below it, opens each table file,
// runs the seven checks on it in order, keeps the first problem per table, repairs it when
// automatic repair is on and the check may, reports progress before each table and stops between
// tables once the caller asks it to. One run at a time; the problems of the last run stay readable.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "diagnosis/folder_walk.h"
#include "tablestore/repair_recovery.h"

namespace veldiag::diagnosis {

struct TableProblem {
  std::string TableName;  // file name without folder and extension, case as found
  std::string FilePath;   // as the folder walk listed it
  std::string Message;    // the reporting check's text
  int32_t Repair = 0;     // the check's RepairAction once its fix succeeded, else 0
  bool Critical = false;
  // Only in a read-only run: what a run that writes would have done ("would remove", ...).
  std::string PlannedFix;
  // Where the fix put its copy of the table's files before changing them (Windows path text);
  // "" when no fix ran.
  std::string FixBackupFolder;
  // Why a fix that ran did not succeed ("the table is in use by another program: pid 4242
  // (python3) has exams.dbf open"); "" when it succeeded, did not run, or did not say.
  std::string FixFailure;
};

// What the driver needs of whoever shows the run: the progress before each table, and whether
// the user asked to stop (asked after each table).
class DiagnosisWindow {
 public:
  virtual ~DiagnosisWindow() = default;
  virtual void NotifyProgress(int16_t percent) = 0;
  virtual bool DiagnoseCancelled() = 0;
};

struct DiagnoseOptions {
  bool autoRepair = false;
  // Nothing is written: no folder test file, no rebuild at open, no fix; tables are opened
  // read-only and each problem says what a writing run would do.
  bool readOnly = false;
};

std::vector<TableProblem> DiagnoseFolder(std::string_view folder, DiagnosisWindow& window,
                                         bool autoRepair);
std::vector<TableProblem> DiagnoseFolder(std::string_view folder, DiagnosisWindow& window,
                                         const DiagnoseOptions& options);

// Checks one table file and appends at most one problem. Uses the checks of the current run
// (made afresh when none exist yet).
void CheckTable(const std::string& path, bool autoRepair);

void AddProblem(const TableProblem& problem);
// The problems of the current (or last) run, in the order the tables were checked.
const std::vector<TableProblem>& Problems();
// The folders and table files the last run's walk did not follow (see folder_walk.h).
const std::vector<SkippedFolder>& LinksNotFollowed();
// What the last run's recovery of interrupted repairs did (or, read-only, would do) before it
// walked the tables.
const std::vector<tablestore::RecoveryAction>& RecoveredRepairs();

// The progress shown before table number done (0-based) of count: done * 100 / count, halves to
// even.
int16_t ProgressPercent(int64_t done, int64_t count);

}  // namespace veldiag::diagnosis
