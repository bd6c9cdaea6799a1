// The CSV form of a table that `veldiag table dump` writes and the peer tests compare: a header
// line ("deleted" and the field names in lower case), then one line per record in record
// order, deleted records included, every line ended by LF. Cell forms per field type are listed
// in docs/cli.md. Bytes pass through unchanged; a cell is quoted only when it holds a comma, a
// double quote, CR or LF. Hidden system columns (_NullFlags; in Visual FoxPro tables every field
// with the system flag) are left out; a field whose null bit is set shows as .NULL.; V and Q
// fields show their value without the padding and the length byte.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "dbf/table.h"

namespace veldiag::dbf {

struct DumpResult {
  uint32_t records = 0;
  std::vector<std::string> problems;  // damaged memo pointers and the like; the dump goes on
  int code = kOk;                     // kOk, or the code that stopped the dump early
};

// Writes the dump of table through write (called with chunks of the output).
DumpResult dumpTable(Table& table, const std::function<void(std::string_view)>& write);

// One CSV cell, quoted when needed.
void appendCsvCell(std::string& out, std::string_view cell);

}  // namespace veldiag::dbf
