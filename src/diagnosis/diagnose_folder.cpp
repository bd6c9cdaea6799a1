#include "diagnosis/diagnose_folder.h"

#include <memory>

#include "base/numeric_text.h"
#include "base/text.h"
#include "diagnosis/current_table.h"
#include "diagnosis/fix_backup.h"
#include "diagnosis/table_checks.h"
#include "fileaccess/file_helpers.h"
#include "fileaccess/folder_access.h"
#include "fileaccess/path_routines.h"
#include "fileaccess/safe_access.h"
#include "platform/folder_listing.h"
#include "schema/schema.h"
#include "tablestore/table_open.h"

namespace veldiag::diagnosis {
namespace {

struct RunState {
  std::vector<std::unique_ptr<TableValidation>> validators;
  std::vector<TableProblem> problems;
  bool readOnly = false;
};

RunState& run() {
  static RunState s;
  return s;
}

// The read-only listing: the same entries as SafeDir gives, without its folder test.
std::vector<std::string> listNames(std::string_view pattern, uint32_t mask) {
  std::vector<std::string> names;
  auto entries = platform::listFolder(pattern, mask);
  if (!entries) return names;
  for (const platform::FolderEntry& e : entries.value()) names.push_back(e.name);
  return names;
}

std::vector<std::string> filesByExtension(std::string_view folder, uint32_t mask,
                                          std::string_view extensionList, bool readOnly) {
  if (!readOnly) return fileaccess::ListFilesByExtension(folder, mask, extensionList);
  std::vector<std::string> wanted = splitText(toUpper(extensionList), ";");
  std::vector<std::string> out;
  std::string base(folder);
  for (const std::string& name : listNames(base + "\\*.*", mask)) {
    std::string ext = toUpper(fileaccess::ExtensionOf(name));
    bool ok = extensionList.empty();
    for (const std::string& w : wanted) ok = ok || w == ext;
    if (ok) out.push_back(base + "\\" + name);
  }
  return out;
}

std::vector<std::string> subfolderNames(const std::string& folder, bool readOnly) {
  std::vector<platform::FolderEntry> entries;
  if (readOnly) {
    auto listed = platform::listFolder(folder + "*", platform::kMaskDirectory);
    if (listed) entries = std::move(listed.value());
  } else {
    entries = fileaccess::SafeDir(folder + "*", platform::kMaskDirectory).entries();
  }
  std::vector<std::string> out;
  for (const platform::FolderEntry& e : entries) {
    if (e.name.empty() || e.name == "." || e.name == "..") continue;
    if ((e.attributes & platform::kAttributeDirectory) == 0) continue;
    if (!fileaccess::FolderExists(folder + e.name)) continue;
    out.push_back(folder + e.name + "\\");
  }
  return out;
}

void walk(const std::string& folder, uint32_t mask, std::string_view extensions, bool readOnly,
          std::vector<std::string>& out) {
  for (std::string& path : filesByExtension(folder, mask, extensions, readOnly)) {
    out.push_back(std::move(path));
  }
  for (const std::string& sub : subfolderNames(folder, readOnly)) {
    walk(sub, mask, extensions, readOnly, out);
  }
}

// A read-only open: the engine's own open, no template copy, no rebuild, nothing written.
// nullptr when it fails, with the engine's code in failure.
tablestore::TableHandle openReadOnly(const std::string& path, int& failure) {
  return tablestore::OpenTableReadOnly(path, &failure);
}

}  // namespace

int16_t ProgressPercent(int64_t done, int64_t count) {
  if (count <= 0) return 0;
  return int16_t(RoundHalfEven(double(done) * 100.0 / double(count)));
}

std::vector<std::string> FindFilesRecursive(std::string_view folder, uint32_t attributeMask,
                                            std::string_view extensionList, bool readOnly) {
  std::vector<std::string> out;
  walk(std::string(folder), attributeMask, extensionList, readOnly, out);
  return out;
}

void AddProblem(const TableProblem& problem) { run().problems.push_back(problem); }

const std::vector<TableProblem>& Problems() { return run().problems; }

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
  std::string canonical = fileaccess::CanonicalFolder(folder);
  schema::InitSchema();
  std::vector<std::string> files =
      FindFilesRecursive(canonical, platform::kMaskNormal, "DBF", options.readOnly);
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
