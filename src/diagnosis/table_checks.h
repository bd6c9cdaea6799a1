// The seven table checks, in the order the diagnosis runs them: an obsolete table, a file that is
// no table of the product (or a copy of one, which is left out of the list), a table in the wrong
// kind of folder, a table that could not be opened, a table whose fields or tags differ from its
// definition, rows whose key is blank, and duplicate rows (which nothing defines, so it never
// reports). Only the first and the blank-row check repair; both back the table up first.
#pragma once

#include <memory>
#include <vector>

#include "diagnosis/run_session.h"
#include "diagnosis/table_validation.h"

namespace veldiag::diagnosis {

inline constexpr const char* kDeprecatedText = "Table is no longer used by Quenvale software.";
inline constexpr const char* kUnknownText = "Unknown table";
inline constexpr const char* kIgnoreText = "[ignore]";
inline constexpr const char* kWrongLocationText = "Table is in the wrong location";
inline constexpr const char* kOpenFailText = "Table could not be opened";
inline constexpr const char* kNotUpToDateText = "Table is not up to date";
inline constexpr const char* kBlankRowsText = "Blank row(s) found in table";

class TV_Deprecated : public TableValidation {
 public:
  CheckKind Kind() const override { return CheckKind::kDeprecated; }
  Finding Validate(RunSession& run, const TableUnderTest& table) override;
  bool CanFixAutomatically() const override { return true; }
  RepairCode RepairAction() const override;
  bool CriticalError() const override { return false; }
  // Deletes the data file (index and memo stay), after a backup of all three.
  std::optional<bool> FixTable(RunSession& run, TableUnderTest& table) override;
  std::string PlannedFix(const TableUnderTest& table) const override;
};

class TV_UnknownFile : public TableValidation {
 public:
  CheckKind Kind() const override { return CheckKind::kUnknownFile; }
  Finding Validate(RunSession& run, const TableUnderTest& table) override;
  bool CanFixAutomatically() const override { return false; }
  RepairCode RepairAction() const override { return kNoRepair; }
  bool CriticalError() const override { return false; }
  std::optional<bool> FixTable(RunSession&, TableUnderTest&) override { return std::nullopt; }
};

class TV_WrongLoc : public TableValidation {
 public:
  CheckKind Kind() const override { return CheckKind::kWrongLocation; }
  Finding Validate(RunSession& run, const TableUnderTest& table) override;
  bool CanFixAutomatically() const override { return false; }
  RepairCode RepairAction() const override { return kNoRepair; }
  bool CriticalError() const override { return false; }
  std::optional<bool> FixTable(RunSession&, TableUnderTest&) override { return std::nullopt; }
};

class TV_OPENFAIL : public TableValidation {
 public:
  CheckKind Kind() const override { return CheckKind::kOpenFail; }
  Finding Validate(RunSession& run, const TableUnderTest& table) override;
  bool CanFixAutomatically() const override { return false; }
  RepairCode RepairAction() const override { return kNoRepair; }
  bool CriticalError() const override { return true; }
  std::optional<bool> FixTable(RunSession&, TableUnderTest&) override { return std::nullopt; }
};

class TV_NotUpToDate : public TableValidation {
 public:
  CheckKind Kind() const override { return CheckKind::kNotUpToDate; }
  Finding Validate(RunSession& run, const TableUnderTest& table) override;
  bool CanFixAutomatically() const override { return false; }
  RepairCode RepairAction() const override { return kNoRepair; }
  bool CriticalError() const override { return true; }
  std::optional<bool> FixTable(RunSession&, TableUnderTest&) override { return std::nullopt; }
};

class TV_BlankRows : public TableValidation {
 public:
  CheckKind Kind() const override { return CheckKind::kBlankRows; }
  Finding Validate(RunSession& run, const TableUnderTest& table) override;
  bool CanFixAutomatically() const override { return true; }
  RepairCode RepairAction() const override;
  bool CriticalError() const override { return true; }
  // Deletes the rows found blank by the last validation and packs, after a backup.
  std::optional<bool> FixTable(RunSession& run, TableUnderTest& table) override;
  std::string PlannedFix(const TableUnderTest& table) const override;

  const std::vector<int32_t>& BlankRowNumbers() const { return m_blankRowNumbers; }

 private:
  std::vector<int32_t> m_blankRowNumbers;
};

class TV_DuplicateRows : public TableValidation {
 public:
  CheckKind Kind() const override { return CheckKind::kDuplicateRows; }
  Finding Validate(RunSession&, const TableUnderTest&) override { return {}; }
  bool CanFixAutomatically() const override { return false; }
  RepairCode RepairAction() const override;
  bool CriticalError() const override { return true; }
  std::optional<bool> FixTable(RunSession&, TableUnderTest&) override { return std::nullopt; }
};

// One fresh object of each check, in running order.
std::vector<std::unique_ptr<TableValidation>> MakeValidators();

// The blank-key rule: a key is blank when it is not nullText, its numeric value is 0, and none of
// its blank-separated pieces has a non-zero numeric value.
bool IsBlankKey(std::string_view key, std::string_view nullText);

}  // namespace veldiag::diagnosis
