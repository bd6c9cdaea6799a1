// One table check of the diagnosis: it looks at the current table (current_table.h), names the
// problem it finds ("" for none), carries three constant properties, and may repair what it
// found. The driver runs the checks in a fixed order and keeps the first finding per table.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace veldiag::diagnosis {

class TableValidation {
 public:
  virtual ~TableValidation() = default;

  // The problem found in the current table, or "" when none.
  virtual std::string ValidateCurrentTable() = 0;
  // Whether FixTable may run without asking the user.
  virtual bool CanFixAutomatically() const = 0;
  // What FixTable does: a RepairCode (problem_row.h).
  virtual int32_t RepairAction() const = 0;
  virtual bool CriticalError() const = 0;
  // true when the repair succeeded; false when it failed; nullopt when the check has no repair.
  virtual std::optional<bool> FixTable() = 0;

  // What FixTable would do to the table just validated, for a run that writes nothing
  // ("would remove", "would delete 3 blank rows"); "" when it would do nothing.
  virtual std::string PlannedFix() const { return ""; }

  // Why the last FixTable returned false, where the check knows ("" otherwise).
  const std::string& FixFailure() const { return m_fixFailure; }

 protected:
  std::string m_fixFailure;
};

}  // namespace veldiag::diagnosis
