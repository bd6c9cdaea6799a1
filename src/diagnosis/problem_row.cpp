/*
 * Turns one problem's path, table name, message and repair code into what the problem list shows:
 * grid cells, colour, tab flag and detail text.
 */
#include "diagnosis/problem_row.h"

#include "base/text.h"

namespace veldiag::diagnosis {

std::string LocationText(std::string_view filePath) {
  static constexpr std::string_view kBrand = "QUENVALE";
  std::string upper = toUpper(filePath);
  // The last occurrence wins, so "...\Quenvale Course\x.dbf" gives " Course\x.dbf". Offsets found
  // in the upper-cased copy are applied to the original text.
  size_t p = upper.rfind(kBrand);
  // With no occurrence the product's position arithmetic starts at 0 + len - 1, i.e. the text
  // from its 8th character on; keep that so rows read the same as the product's.
  if (p == std::string::npos) {
    return kBrand.size() - 1 < filePath.size() ? std::string(filePath.substr(kBrand.size() - 1))
                                               : std::string();
  }
  return std::string(filePath.substr(p + kBrand.size()));
}

std::string ActionTakenText(RepairCode repair) {
  switch (repair) {
    case kUpgraded:
      return "Upgraded";
    case kRepaired:
      return "Repaired";
    case kRemoved:
      return "Removed";
    default:
      return "None";
  }
}

Rgb RowColour(RepairCode repair, bool critical) {
  if (repair == kUpgraded || repair == kRepaired || repair == kRemoved) return kGreen;
  return critical ? kRed : kBlue;
}

ProblemRow MakeProblemRow(std::string_view filePath, std::string_view tableName,
                          std::string_view message, RepairCode repair, bool critical) {
  ProblemRow row;
  row.Location = LocationText(filePath);
  row.TableName = std::string(tableName);
  row.Error = std::string(message);
  row.ActionTaken = ActionTakenText(repair);
  row.Colour = RowColour(repair, critical);
  // Only red rows flag the tab, so a critical problem that was repaired, and so is green, does
  // not.
  row.FlagsDatabasesTab = row.Colour == kRed;
  return row;
}

std::string RowDetailText(const ProblemRow& row) {
  return row.Location + "\r\n\r\n" + row.TableName + "\r\n\r\n" + row.Error;
}

}  // namespace veldiag::diagnosis
