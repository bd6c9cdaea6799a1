#include "diagnosis/table_checks.h"

#include <fmt/format.h>

#include "base/numeric_text.h"
#include "base/text.h"
#include "diagnosis/fix_backup.h"
#include "diagnosis/location_class.h"
#include "diagnosis/problem_row.h"
#include "fileaccess/file_helpers.h"
#include "fileaccess/path_routines.h"
#include "schema/table_comparison.h"
#include "tablestore/field_routines.h"
#include "tablestore/table_in_use.h"
#include "tablestore/table_open.h"

namespace veldiag::diagnosis {
namespace {

constexpr std::string_view kNullKey = "<null>";

}  // namespace

bool IsBlankKey(std::string_view key, std::string_view nullText) {
  if (key == nullText || NumericValue(key) != 0) return false;
  size_t i = 0;
  while (i < key.size()) {
    while (i < key.size() && key[i] == ' ') ++i;
    size_t start = i;
    while (i < key.size() && key[i] != ' ') ++i;
    if (i > start && NumericValue(key.substr(start, i - start)) != 0) return false;
  }
  return true;
}

Finding TV_Deprecated::Validate(RunSession&, const TableUnderTest& table) {
  return table.definition.Deprecated ? kDeprecatedText : "";
}

RepairCode TV_Deprecated::RepairAction() const { return kRemoved; }

std::optional<bool> TV_Deprecated::FixTable(RunSession& run, TableUnderTest& table) {
  m_fixFailure.clear();
  platform::Env& env = *run.installation().env;
  std::string file;
  if (table.table != nullptr) {
    file = tablestore::TableFileName(run.store, table.table);
    tablestore::CloseTable(run.store, table.table);
  } else if (table.definition.Name == "status") {
    file = table.path;
  } else {
    return std::nullopt;
  }
  // Another check of the installation may be opening or removing it meanwhile.
  auto folderLock = tablestore::lockTableFolder(env, file);
  if (!folderLock) {
    m_fixFailure = folderLock.status().message();
    return false;
  }
  if (!fileaccess::FileExists(env, file)) return std::nullopt;  // the other check removed it
  // A program still working on the table would go on writing to a file that is gone.
  if (std::string inUse = tablestore::TableInUseReason(env, file); !inUse.empty()) {
    m_fixFailure = "the table is " + inUse;
    return false;
  }
  // The table goes only once its three files are safely copied, so the removal can be undone.
  Result<tablestore::Backup> backup = backUpBeforeFix(run, file, "obsolete table removed");
  if (!backup.isOk()) return false;
  (void)fileaccess::DeleteFile(env, file);
  bool gone = !fileaccess::FileExists(env, file);
  finishFixBackup(backup.value(), gone ? "data file deleted" : "data file could not be deleted");
  return gone;
}

std::string TV_Deprecated::PlannedFix(const TableUnderTest& table) const {
  if (table.table != nullptr || table.definition.Name == "status") {
    return "would remove";
  }
  return "";
}

Finding TV_UnknownFile::Validate(RunSession& run, const TableUnderTest& table) {
  if (!table.definition.Name.empty()) return "";
  if (table.table != nullptr &&
      toLower(tablestore::TableFileName(run.store, table.table)).find("copy") !=
          std::string::npos) {
    return Finding(kIgnoreText, false);
  }
  return kUnknownText;
}

Finding TV_WrongLoc::Validate(RunSession& run, const TableUnderTest& table) {
  if (table.table == nullptr) return "";
  platform::Env& env = *run.installation().env;
  schema::LocationClass location = LocationOfFolder(
      env, fileaccess::FolderOf(env, tablestore::TableFileName(run.store, table.table)));
  return location != table.definition.Location ? kWrongLocationText : "";
}

Finding TV_OPENFAIL::Validate(RunSession&, const TableUnderTest& table) {
  return table.table == nullptr ? kOpenFailText : "";
}

Finding TV_NotUpToDate::Validate(RunSession&, const TableUnderTest& table) {
  const schema::TableDefinition& definition = table.definition;
  if (toUpper(definition.Name) == "MEMOATTRIBUTES") return "";
  if (table.table == nullptr) return kNotUpToDateText;
  std::optional<bool> matches = schema::TableMatchesDefinition(*table.table, definition, false);
  return matches.value_or(false) ? "" : kNotUpToDateText;
}

Finding TV_BlankRows::Validate(RunSession& run, const TableUnderTest& tested) {
  m_blankRowNumbers.clear();
  Finding result;
  tablestore::TableHandle table = tested.table;
  if (table == nullptr) return result;
  schema::KeyEvaluator key(tested.definition, *table);
  // A key that cannot be computed reads as "" on every row, which the blank test would take for
  // blank: the fix would then delete the whole table. Such a table has no blank rows to report.
  if (!key.computable()) return result;
  table->tagSelect(nullptr);
  int rc = table->top();
  run.store.setLastEngineResult(rc);
  while (rc == 0) {
    if (IsBlankKey(key.value(*table, kNullKey), kNullKey)) {
      result = Finding(kBlankRowsText);
      m_blankRowNumbers.push_back(int32_t(table->recNo()));
    }
    rc = table->skip(1);
    run.store.setLastEngineResult(rc);
  }
  return result;
}

RepairCode TV_BlankRows::RepairAction() const { return kRepaired; }

std::optional<bool> TV_BlankRows::FixTable(RunSession& run, TableUnderTest& tested) {
  m_fixFailure.clear();
  tablestore::TableHandle table = tested.table;
  if (table == nullptr || m_blankRowNumbers.empty()) return false;
  // Another check of the installation waits with its open of this folder's tables meanwhile.
  auto folderLock = tablestore::lockTableFolder(*run.installation().env,
                                                tablestore::TableFileName(run.store, table));
  if (!folderLock) {
    m_fixFailure = folderLock.status().message();
    return false;
  }
  // The rows are packed away, which replaces the file: not a row is marked while another
  // program has the table open.
  if (table->checkAlone("pack") != 0) {
    m_fixFailure = table->lastStatus().reason;
    return false;
  }
  Result<tablestore::Backup> backup =
      backUpBeforeFix(run, tablestore::TableFileName(run.store, table), "blank rows deleted");
  if (!backup.isOk()) return false;
  bool result = true;
  int marked = 0;
  for (int32_t n : m_blankRowNumbers) {
    if (tablestore::GoToRecord(table, n) != 0) {
      result = false;
      continue;
    }
    if (table->deleteRecord() != 0) {
      result = false;
      continue;
    }
    ++marked;
  }
  // A pack the engine refuses (another program opened the table since) leaves the rows marked
  // deleted but still in the file: that is no repair.
  if (marked > 0) {
    marked = 0;
    if (table->pack() != 0) {
      result = false;
      m_fixFailure = table->lastStatus().reason;
    }
  }
  finishFixBackup(backup.value(), fmt::format("{} blank rows deleted{}", m_blankRowNumbers.size(),
                                              result ? "" : " (some rows could not be reached)"));
  return result;
}

std::string TV_BlankRows::PlannedFix(const TableUnderTest&) const {
  return fmt::format("would delete {} blank rows", m_blankRowNumbers.size());
}

RepairCode TV_DuplicateRows::RepairAction() const { return kRepaired; }

std::vector<std::unique_ptr<TableValidation>> MakeValidators() {
  std::vector<std::unique_ptr<TableValidation>> list;
  list.push_back(std::make_unique<TV_Deprecated>());
  list.push_back(std::make_unique<TV_UnknownFile>());
  list.push_back(std::make_unique<TV_WrongLoc>());
  list.push_back(std::make_unique<TV_OPENFAIL>());
  list.push_back(std::make_unique<TV_NotUpToDate>());
  list.push_back(std::make_unique<TV_BlankRows>());
  list.push_back(std::make_unique<TV_DuplicateRows>());
  return list;
}

}  // namespace veldiag::diagnosis
