// One row of the diagnosis's findings: the first problem one of the seven checks found in a table,
// which check found it, whether the problem list shows it, and what a fix did (or, in a read-only
// run, would do).
#pragma once

#include <cstdint>
#include <string>

#include "diagnosis/problem_row.h"

namespace veldiag::diagnosis {

// The seven checks, in running order.
enum class CheckKind {
  kDeprecated,
  kUnknownFile,
  kWrongLocation,
  kOpenFail,
  kNotUpToDate,
  kBlankRows,
  kDuplicateRows,
};

struct TableProblem {
  std::string TableName;          // file name without folder and extension, case as found
  std::string FilePath;           // as the folder walk listed it
  std::string Message;            // the reporting check's text
  RepairCode Repair = kNoRepair;  // the check's RepairAction once its fix succeeded
  bool Critical = false;
  // Only in a read-only run: what a run that writes would have done ("would remove", ...).
  std::string PlannedFix;
  // Where the fix put its copy of the table's files before changing them (Windows path text);
  // "" when no fix ran.
  std::string FixBackupFolder;
  // Why a fix that ran did not succeed ("the table is in use by another program: pid 4242
  // (python3) has exams.dbf open"); "" when it succeeded, did not run, or did not say.
  std::string FixFailure;
  // The check that reported the problem.
  CheckKind Kind = CheckKind::kDeprecated;
  // False for a finding the problem list leaves out (a copy of a table, "[ignore]").
  bool Shown = true;
};

}  // namespace veldiag::diagnosis
