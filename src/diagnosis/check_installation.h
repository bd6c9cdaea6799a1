// The database check of an installation, as one call for every front end: the command line calls
// it and renders the report, the window calls it on a worker thread. It walks the installation's
// database folder (Databases\Quenvale), runs the seven checks on every table in its own run
// session, repairs what the options allow, and returns everything a front end shows: the problem
// rows with the check that found each, the summary counts, the backups written and the repair
// outcomes, and whether the run was cancelled. Everything it reads and writes goes through the
// installation's Env, so a test may hand it one that fails or stops on request.
#pragma once

#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "diagnosis/folder_walk.h"
#include "diagnosis/grid_csv.h"
#include "diagnosis/problem_row.h"
#include "diagnosis/table_problem.h"
#include "fileaccess/installation.h"
#include "tablestore/repair_outcome.h"
#include "tablestore/repair_recovery.h"

namespace veldiag::diagnosis {

struct CheckOptions {
  // Fix automatically what the checks may fix.
  bool repair = false;
  // Write nothing: no folder test file, no rebuild, no fix, no recovery; each row says what a
  // writing run would do.
  bool readOnly = false;
};

// Called before each table with the share of tables done so far (0 to 100).
using Progress = std::function<void(int16_t percent)>;

struct CheckReport {
  // One row per table with a problem, in the order the tables were checked; rows a problem list
  // leaves out have Shown false.
  std::vector<TableProblem> problems;

  int32_t tablesChecked = 0;
  size_t shown = 0;     // rows shown
  size_t critical = 0;  // shown critical rows not repaired
  size_t repaired = 0;  // shown rows whose fix succeeded

  // Backup folders (Windows path text) the run's repairs and fixes wrote, in order.
  std::vector<std::string> backupFolders;
  size_t backups() const { return backupFolders.size(); }
  // AppPath + "\DiagnosticInfo\Backup" as Windows text; "" when it does not resolve.
  std::string backupRoot;
  // What each rebuild of a damaged table did, in the order they ended.
  std::vector<tablestore::RepairOutcome> repairs;

  bool cancelled = false;
  bool readOnly = false;

  // What the recovery of interrupted repairs did before the walk; in a read-only run, what it
  // would do ("would restore", ...), with nothing changed.
  std::vector<tablestore::RecoveryAction> recovered;
  // Second names of folders and tables the walk met (links); see folder_walk.h.
  std::vector<SkippedFolder> linksNotFollowed;

  // The last repair outcome of this table path (compared in lower case); nullptr when the run
  // did not rebuild it.
  const tablestore::RepairOutcome* repairOf(std::string_view filePath) const;
};

// Runs the check. Fails with kNotFound ("no database folder <path>") when the installation has
// no Databases\Quenvale folder. Progress is reported before each table; a stop requested through
// the token ends the run after the table under way (the report then says cancelled).
Result<CheckReport> checkInstallation(const fileaccess::Installation& installation,
                                      const CheckOptions& options, const Progress& progress = {},
                                      std::stop_token stop = {});

// A shown row with its grid cells.
struct ShownRow {
  const TableProblem* problem;
  ProblemRow row;
};

// The rows the problem list shows, in order.
std::vector<ShownRow> ShownRows(const CheckReport& report);

// The problem list as a grid: the header row, then Location, Table Name, Error and Action Taken
// of each shown row (what the product writes to database_issues.csv).
std::vector<GridRow> ProblemGrid(const CheckReport& report);

// What a check counted: "T tables checked, P problems, C critical, R repaired".
std::string countsText(const CheckReport& report);
// The line a check ends with, as the command line prints it and the window shows it:
// "[Cancelled: ]T tables checked, P problems, C critical, R repaired, B backups written[ in F]".
std::string summaryLine(const CheckReport& report);
// What the window says under the grid when a check ends: the summary line, after "No problems
// found." when a whole check shows no row, or after "The check was cancelled: only the tables
// checked before the cancel are listed." when it was cancelled. Lines end in "\n".
std::string endText(const CheckReport& report);

}  // namespace veldiag::diagnosis
