// The table header and field descriptors of a .dbf file: decoding with the consistency checks
// that decide whether the engine opens a table, and encoding for new and rewritten tables.
// Layout and refusal rules: src/dbf/formats.md, "Table file" and "When a table is refused".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dbf/codes.h"
#include "dbf/field_info.h"

namespace veldiag::dbf {

struct TableHeader {
  uint8_t version = 0;
  int year = 0;  // full year (stored as year % 100)
  int month = 0;
  int day = 0;
  uint32_t recordCount = 0;
  uint16_t headerLength = 0;
  uint16_t recordLength = 0;
  uint8_t flags = 0;
  uint8_t codePage = 0;
  std::vector<FieldInfo> fields;
  // Bytes between the descriptor terminator and the first record: nothing, the 0x00 that
  // dBASE III-convention writers add, the 263-byte VFP backlink, or whatever else the header
  // length covers; kept as found so a rewrite never alters it.
  std::string backlink;

  bool hasMemoFields() const;
  bool hasIndexFlag() const;
  // The version byte a table with these fields should carry (memo or not, VFP or 2.x).
  bool isVisualFoxPro() const;
};

// The fixed 32-byte start of the header as stored, without any consistency check: all that can
// be said of a table the engine refuses. The date is the three stored bytes (year % 100, month,
// day), not interpreted.
struct HeaderPrefix {
  uint8_t version = 0;
  uint8_t storedYear = 0;
  uint8_t month = 0;
  uint8_t day = 0;
  uint32_t recordCount = 0;
  uint16_t headerLength = 0;
  uint16_t recordLength = 0;
  uint8_t flags = 0;
  uint8_t codePage = 0;
};

// Reads the prefix from the first bytes of a file; nullopt when fewer than 32 bytes are given.
std::optional<HeaderPrefix> decodeHeaderPrefix(std::string_view first32);

// What a version byte (offset 0) stands for: "FoxPro 2.x, no memo", "FoxPro 2.x with memo",
// "Visual FoxPro", "Visual FoxPro, autoincrement", "Visual FoxPro, varchar", else "unknown".
const char* versionName(uint8_t version);

// The code page a code-page mark (offset 29) names: the page number ("1252", "437"),
// "Mac Roman", "none" for 0, "unknown" for a mark not listed in src/dbf/formats.md.
const char* codePageName(uint8_t mark);

// Reads the header from the first bytes of the file. bytes must hold at least the header
// length the file declares (the caller reads that many first; see declaredHeaderLength).
// Descriptors are read up to the 0x0D terminator, which must lie before the header length;
// the records start at the header length (checkRecordArea holds it against the file size).
// Fails with kErrHeader, kErrVersion, kErrFieldDescriptors (including a type letter no FoxPro
// table defines), kErrHeaderLength (too short for one descriptor) or kErrRecordLength and the
// reason.
CodeStatus decodeTableHeader(std::string_view bytes, TableHeader* header);

// The header length the first 32 bytes declare; 0 when fewer than 32 bytes are given.
uint16_t declaredHeaderLength(std::string_view first32);

// Checks the record count against the size of the file: the count must fit, at most one whole
// record beyond it may be unaccounted for, and the file may not end inside a record (a single
// byte after the last record, normally the end-of-file mark, is fine).
// Fails with kErrRecordCount or kErrTruncated.
CodeStatus checkRecordArea(const TableHeader& header, uint64_t fileSize);

// Encodes the header (32 bytes + descriptors + terminator + backlink area) with the count,
// date and flags of header. Field offsets are recomputed from the widths.
std::string encodeTableHeader(const TableHeader& header);

// Lays out fields one after the other from byte 1 and returns the record length.
int assignFieldOffsets(std::vector<FieldInfo>& fields);

}  // namespace veldiag::dbf
