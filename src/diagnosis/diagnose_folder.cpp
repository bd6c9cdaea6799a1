#include "diagnosis/diagnose_folder.h"

#include <memory>

#include "base/numeric_text.h"
#include "base/text.h"
#include "diagnosis/current_table.h"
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
namespace {

struct RunState {
  std::vector<std::unique_ptr<TableValidation>> validators;
  std::vector<TableProblem> problems;
  std::vector<SkippedFolder> linksNotFollowed;
  std::vector<tablestore::RecoveryAction> recovered;
  bool readOnly = false;
};

RunState& run() {
  static RunState s;
  return s;
}

// A read-only open: the engine's own open, no template copy, no rebuild, nothing written.
// nullptr when it fails, with the engine's code in failure.
tablestore::TableHandle openReadOnly(const std::string& path, int& failure) {
  auto host = platform::resolveWindowsPath(path);
  if (!host) return nullptr;
  dbf::Engine& engine = tablestore::EngineContext();
  dbf::AccessMode before = engine.accessMode();
  engine.setAccessMode(dbf::AccessMode::kReadOnly);
  std::unique_ptr<dbf::Table> table = engine.open(host.value());
  engine.setAccessMode(before);
  if (!table) {
    failure = engine.errorCode(0);
    return nullptr;
  }
  return tablestore::registerTable(std::move(table), path);
}

}  // namespace

int16_t ProgressPercent(int64_t done, int64_t count) {
  if (count <= 0) return 0;
  return int16_t(RoundHalfEven(double(done) * 100.0 / double(count)));
}

void AddProblem(const TableProblem& problem) { run().problems.push_back(problem); }

const std::vector<TableProblem>& Problems() { return run().problems; }

const std::vector<SkippedFolder>& LinksNotFollowed() { return run().linksNotFollowed; }

const std::vector<tablestore::RecoveryAction>& RecoveredRepairs() { return run().recovered; }

void CheckTable(const std::string& path, bool autoRepair) {
  RunState& state = run();
  if (state.validators.empty()) state.validators = MakeValidators();
  std::string name = fileaccess::FileNameOf(path, false);
  schema::TableDefinition definition = schema::GetTableDefinition(name);
  int openFailure = 0;  // only a read-only open reports it
  tablestore::TableHandle table =
      state.readOnly ? openReadOnly(path, openFailure) : tablestore::OpenTable(path);
  setCurrentTable(std::move(definition), table, path);
  tablestore::TableHandle& slot = currentTableSlot();

  if (!currentDefinitionRef().SkipChecks) {
    for (const std::unique_ptr<TableValidation>& check : state.validators) {
      std::string message = check->ValidateCurrentTable();
      if (message.empty()) continue;
      TableProblem problem{name, path, message, 0, check->CriticalError(), "", "", ""};
      if (state.readOnly) {
        // A writing run rebuilds a table the engine refuses as damaged, not one it may not
        // read or that another program holds locked.
        if (message == kOpenFailText && fileaccess::FileExists(path) &&
            !tablestore::RefusalIsNotDamage(openFailure)) {
          problem.PlannedFix = "would rebuild";
        } else if (autoRepair && check->CanFixAutomatically()) {
          problem.PlannedFix = check->PlannedFix();
        }
      } else if (autoRepair && check->CanFixAutomatically()) {
        size_t backupsBefore = fixBackupFolders().size();
        std::optional<bool> fixed = check->FixTable();
        if (fixed.value_or(false)) problem.Repair = check->RepairAction();
        if (fixed == std::optional<bool>(false)) problem.FixFailure = check->FixFailure();
        if (fixBackupFolders().size() > backupsBefore) {
          problem.FixBackupFolder = fixBackupFolders().back();
        }
      }
      AddProblem(problem);
      break;
    }
  }
  if (slot != nullptr) tablestore::CloseTable(slot);
}

std::vector<TableProblem> DiagnoseFolder(std::string_view folder, DiagnosisWindow& window,
                                         bool autoRepair) {
  DiagnoseOptions options;
  options.autoRepair = autoRepair;
  return DiagnoseFolder(folder, window, options);
}

std::vector<TableProblem> DiagnoseFolder(std::string_view folder, DiagnosisWindow& window,
                                         const DiagnoseOptions& options) {
  RunState& state = run();
  state.validators = MakeValidators();
  state.problems.clear();
  state.readOnly = options.readOnly;
  // A repair an earlier run left unfinished is seen to first: its table may sit in a backup.
  state.recovered.clear();
  if (!fileaccess::AppPath().empty()) {
    state.recovered = tablestore::recoverInstallation(fileaccess::AppPath(), options.readOnly);
  }
  std::string canonical = fileaccess::CanonicalFolder(folder);
  schema::InitSchema();
  FolderWalk walked = walkFolder(canonical, platform::kMaskNormal, "DBF", options.readOnly);
  state.linksNotFollowed = std::move(walked.skipped);
  const std::vector<std::string>& files = walked.tables;
  int64_t done = 0;
  for (const std::string& path : files) {
    window.NotifyProgress(ProgressPercent(done, int64_t(files.size())));
    CheckTable(path, options.autoRepair);
    ++done;
    if (window.DiagnoseCancelled()) break;
  }
  state.readOnly = false;
  return state.problems;
}

}  // namespace veldiag::diagnosis
