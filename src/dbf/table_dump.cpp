#include "dbf/table_dump.h"

#include <fmt/format.h>

#include <cmath>
#include <cstring>

#include "base/bytes.h"
#include "base/text.h"
#include "dbf/date_text.h"
#include "dbf/field_codec.h"

namespace veldiag::dbf {

namespace {

constexpr size_t kFlushBytes = 1 << 16;

void appendCell(std::string& out, Field& field, std::vector<std::string>& problems,
                uint32_t recordNumber) {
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
    case 'W': {
      std::string text;
      if (field.memoRead(&text) != kOk) {
        problems.push_back(
            fmt::format("record {}, field {}: memo not readable", recordNumber, field.name()));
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
  std::vector<Field*> fields;
  std::string out = "deleted";
  for (int i = 1; i <= table.numFields(); ++i) {
    Field* f = table.field(i);
    if (f->info().flags & 0x01) continue;  // hidden system column
    fields.push_back(f);
    out += ',';
    appendCsvCell(out, toLower(f->name()));
  }
  out += '\n';
  int rc = table.top();
  while (rc == kOk) {
    ++result.records;
    out += table.isDeleted() ? "*" : "";
    for (Field* f : fields) {
      out += ',';
      appendCell(out, *f, result.problems, table.recNo());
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
