/*
 * Builds the CSV text row by row into one string, quoting each cell and ending each row, the last
 * too, with CR LF.
 */
#include "diagnosis/grid_csv.h"

namespace veldiag::diagnosis {

std::string GridToCsv(const std::vector<GridRow>& rows) {
  std::string out;
  for (const GridRow& row : rows) {
    for (size_t i = 0; i < row.size(); ++i) {
      if (i > 0) out.push_back(',');
      out.push_back('"');
      for (char c : row[i]) {
        // Quotes are dropped rather than doubled, so no cell can end its own quoting early.
        if (c != '"') out.push_back(c);
      }
      out.push_back('"');
    }
    out += "\r\n";
  }
  return out;
}

}  // namespace veldiag::diagnosis
