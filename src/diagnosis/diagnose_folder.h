// The diagnosis driver: walks a database folder and every folder below it, opens each table file,
// runs the seven checks on it in order, keeps the first problem per table, repairs it when
// automatic repair is on and the check may, reports progress before each table and stops between
// tables once the caller asks it to. Everything a run keeps is in the caller's RunSession.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "diagnosis/folder_walk.h"
#include "diagnosis/run_session.h"
#include "diagnosis/table_problem.h"
#include "fileaccess/access_state.h"

namespace veldiag::diagnosis {

// What the driver needs of whoever shows the run: the progress before each table, and whether
// the user asked to stop (asked after each table).
class DiagnosisWindow {
 public:
  virtual ~DiagnosisWindow() = default;
  virtual void NotifyProgress(int16_t percent) = 0;
  virtual bool DiagnoseCancelled() = 0;
};

// Checks every table file in and below folder and returns the run's problems (also left in
// run.problems, which the call starts empty). A read-only run (RunSession's readOnly) writes
// nothing: no folder test file, no rebuild at open, no fix; tables are opened read-only and each
// problem says what a writing run would do, where autoRepair would have fixed it.
std::vector<TableProblem> DiagnoseFolder(RunSession& run, std::string_view folder,
                                         DiagnosisWindow& window, bool autoRepair);

// Checks one table file with the run's checks and appends at most one problem to run.problems.
void CheckTable(RunSession& run, const std::string& path, bool autoRepair);

// The progress shown before table number done (0-based) of count: done * 100 / count, halves to
// even.
int16_t ProgressPercent(int64_t done, int64_t count);

}  // namespace veldiag::diagnosis
