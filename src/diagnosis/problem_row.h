// What the problem list shows for one TableProblem: the four grid cells, the row's text colour,
// whether the row flags the Databases tab, and the detail text shown when the row is selected.
// The window and the command line both render these values, so they show identical rows.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace veldiag::diagnosis {

// Repair codes of a check's RepairAction.
enum RepairCode : int32_t {
  kNoRepair = 0,
  kUpgraded = 1,
  kRepaired = 2,
  kRemoved = 3,
};

struct Rgb {
  int red = 0;
  int green = 0;
  int blue = 0;
  bool operator==(const Rgb&) const = default;
};

inline constexpr Rgb kGreen{0, 200, 0};
inline constexpr Rgb kRed{200, 0, 0};
inline constexpr Rgb kBlue{0, 0, 200};

// The problem grid's columns, in order.
enum class ProblemColumn { kLocation = 0, kTableName, kError, kActionTaken };
inline constexpr const char* kProblemHeaders[] = {"Location", "Table Name", "Error",
                                                  "Action Taken"};

struct ProblemRow {
  std::string Location;
  std::string TableName;
  std::string Error;
  std::string ActionTaken;
  Rgb Colour;
  bool FlagsDatabasesTab = false;  // an unrepaired critical problem makes the tab blink
};

// The text after the last "QUENVALE" in the upper-cased path, taken from the path as given; the
// whole path when it holds no "QUENVALE".
std::string LocationText(std::string_view filePath);

// "None", "Upgraded", "Repaired" or "Removed".
std::string ActionTakenText(RepairCode repair);

// Red for an unrepaired critical problem, blue for an unrepaired other one, green once repaired.
Rgb RowColour(RepairCode repair, bool critical);

ProblemRow MakeProblemRow(std::string_view filePath, std::string_view tableName,
                          std::string_view message, RepairCode repair, bool critical);

// Location, CR LF, CR LF, table name, CR LF, CR LF, error.
std::string RowDetailText(const ProblemRow& row);

}  // namespace veldiag::diagnosis
