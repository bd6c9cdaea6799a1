// One table check of the diagnosis: it looks at the table under test (its definition, its open
// handle and its path, passed in), names the problem it finds, carries its constant properties,
// and may repair what it found. The driver runs the checks in a fixed order and keeps the first
// finding per table.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "diagnosis/problem_row.h"
#include "diagnosis/table_problem.h"
#include "schema/table_definition.h"
#include "tablestore/engine_session.h"

namespace veldiag::diagnosis {

class RunSession;

// The table a check looks at.
struct TableUnderTest {
  schema::TableDefinition definition;
  // The open table; nullptr when it could not be opened, or once a fix closed it.
  tablestore::TableHandle table = nullptr;
  // The path the folder walk listed.
  std::string path;
};

// What a check found.
struct Finding {
  Finding() = default;
  Finding(const char* text) : message(text) {}  // NOLINT: a check names its finding by its text
  Finding(const char* text, bool isShown) : message(text), shown(isShown) {}

  // The problem's text; "" when the check found nothing.
  std::string message;
  // False for a finding the problem list leaves out.
  bool shown = true;

  bool found() const { return !message.empty(); }
};

class TableValidation {
 public:
  virtual ~TableValidation() = default;

  virtual CheckKind Kind() const = 0;
  // The problem found in the table.
  virtual Finding Validate(RunSession& run, const TableUnderTest& table) = 0;
  // Whether FixTable may run without asking the user.
  virtual bool CanFixAutomatically() const = 0;
  // What FixTable does.
  virtual RepairCode RepairAction() const = 0;
  virtual bool CriticalError() const = 0;
  // true when the repair succeeded; false when it failed; nullopt when the check has no repair.
  // A fix that closes the table sets table.table to nullptr.
  virtual std::optional<bool> FixTable(RunSession& run, TableUnderTest& table) = 0;

  // What FixTable would do to the table just validated, for a run that writes nothing
  // ("would remove", "would delete 3 blank rows"); "" when it would do nothing.
  virtual std::string PlannedFix(const TableUnderTest& table) const {
    (void)table;
    return "";
  }

  // Why the last FixTable returned false, where the check knows ("" otherwise).
  const std::string& FixFailure() const { return m_fixFailure; }

 protected:
  std::string m_fixFailure;
};

}  // namespace veldiag::diagnosis
