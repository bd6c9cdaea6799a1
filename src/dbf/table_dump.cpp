#include "dbf/table_dump.h"

#include <fmt/format.h>

#include <cmath>
#include <cstring>

#include "base/bytes.h"
#include "base/text.h"
#include "dbf/date_text.h"
#include "dbf/field_codec.h"
#include "dbf/null_flags.h"

namespace veldiag::dbf {

namespace {

constexpr size_t kFlushBytes = 1 << 16;

// How FoxPro shows a field whose null bit is set.
constexpr std::string_view kNullCell = ".NULL.";

void appendCell(std::string& out, Table& table, Field& field, std::vector<std::string>& problems) {
  std::string_view raw = field.raw();
  const auto* p = reinterpret_cast<const uint8_t*>(raw.data());
  switch (field.type()) {
    case 'N':
    case 'F':
      appendCsvCell(out, trimBlanks(raw));
      return;
    case 'I':
      out += std::to_string(int32_t(readLE32(p)));
      return;
    case 'D':
      appendCsvCell(out, trimBlanks(raw));
      return;
    case 'L': {
      char c = raw[0];
      out += (c == 'T' || c == 't' || c == 'Y' || c == 'y')   ? "T"
             : (c == 'F' || c == 'f' || c == 'N' || c == 'n') ? "F"
                                                              : "?";
      return;
    }
    case 'B': {
      uint64_t bits = readLE64(p);
      double d;
      std::memcpy(&d, &bits, sizeof d);
      out += fmt::format("{}", d);
      return;
    }
    case 'Y': {
      int64_t v = int64_t(readLE64(p));
      uint64_t a = v < 0 ? uint64_t(0) - uint64_t(v) : uint64_t(v);
      out += fmt::format("{}{}.{:04}", v < 0 ? "-" : "", a / 10000, a % 10000);
      return;
    }
    case 'T': {
      int32_t day = int32_t(readLE32(p));
      int32_t ms = int32_t(readLE32(p + 4));
      if (day <= 0) return;
      std::string d = digitsFromJulian(day);
      if (ms < 0 || ms >= 86400000) ms = 0;
      out += fmt::format("{}-{}-{} {:02}:{:02}:{:02}", d.substr(0, 4), d.substr(4, 2),
                         d.substr(6, 2), ms / 3600000, (ms / 60000) % 60, (ms / 1000) % 60);
      if (ms % 1000) out += fmt::format(".{:03}", ms % 1000);
      return;
    }
    case 'M':
    case 'G':
    case 'P':
    case 'W': {
      std::string text;
      if (field.memoRead(&text) != kOk) {
        // The table's reason names the record and the field already.
        problems.push_back(table.lastStatus().reason);
      }
      appendCsvCell(out, text);
      return;
    }
    default:
      appendCsvCell(out, trimRightBlanks(raw));
      return;
  }
}

}  // namespace

void appendCsvCell(std::string& out, std::string_view cell) {
  if (cell.find_first_of(",\"\r\n") == std::string_view::npos) {
    out.append(cell);
    return;
  }
  out += '"';
  for (char c : cell) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

DumpResult dumpTable(Table& table, const std::function<void(std::string_view)>& write) {
  DumpResult result;
  const std::vector<FieldInfo>& infos = table.fields();
  NullFlagLayout nullFlags = NullFlagLayout::of(infos, table.isVisualFoxPro());
  std::vector<size_t> shown;  // 0-based field indexes, hidden system columns left out
  std::string out = "deleted";
  for (size_t i = 0; i < infos.size(); ++i) {
    if (isSystemField(infos[i], table.isVisualFoxPro())) continue;
    shown.push_back(i);
    out += ',';
    appendCsvCell(out, toLower(infos[i].name));
  }
  out += '\n';
  int rc = table.top();
  while (rc == kOk) {
    ++result.records;
    out += table.isDeleted() ? "*" : "";
    const uint8_t* record = table.recordView().record;
    for (size_t i : shown) {
      out += ',';
      if (nullFlags.isNull(record, i)) {
        out += kNullCell;
      } else if (isVarLengthType(infos[i].type)) {
        appendCsvCell(out, nullFlags.valueBytes(record, infos, i));
      } else {
        appendCell(out, table, *table.field(int(i) + 1), result.problems);
      }
    }
    out += '\n';
    if (out.size() >= kFlushBytes) {
      write(out);
      out.clear();
    }
    rc = table.skip(1);
  }
  if (rc != kEof) {
    result.code = rc;
    result.problems.push_back(table.lastStatus().reason);
  }
  write(out);
  return result;
}

}  // namespace veldiag::dbf
