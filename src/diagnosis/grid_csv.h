// The product's CSV form of a result grid (database_issues.csv, system_files.csv): one line per
// row, header row first, every line ending in CR LF (the last too); each cell written between
// double quotes with every double quote inside it removed; cells separated by ","; nothing else
// escaped, so commas, CR and LF inside a cell stay as they are. Bytes pass through unchanged.
#pragma once

#include <string>
#include <vector>

namespace veldiag::diagnosis {

using GridRow = std::vector<std::string>;

std::string GridToCsv(const std::vector<GridRow>& rows);

}  // namespace veldiag::diagnosis
