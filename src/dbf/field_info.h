// The description of one field as the table header declares it, and of a whole record layout.
// Shared by the header reader and writer, the record accessors and the expression evaluator,
// which works on a layout and a record buffer without an open table (the index builder keys
// every record in bulk).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace veldiag::dbf {

struct FieldInfo {
  std::string name;  // upper case as stored (at most 10 characters)
  char type = 'C';   // the type letter as stored: C N F L D M I B Y T G ... (others raw)
  int length = 0;    // width in bytes
  int decimals = 0;
  int offset = 0;     // byte offset inside the record (the deletion flag is byte 0)
  uint8_t flags = 0;  // descriptor flags: 0x01 system, 0x02 nullable, 0x04 binary, 0x08 autoinc
  int32_t autoNext = 0;
  uint8_t autoStep = 0;
};

// True for the types whose field holds a memo block number (M, G, and the VFP blob W).
inline bool isMemoType(char type) { return type == 'M' || type == 'G' || type == 'W'; }

// True when a memo field stores its block number as a 4-byte little-endian integer (VFP)
// rather than as 10 ASCII digits (FoxPro 2.x).
inline bool isBinaryMemo(const FieldInfo& f) { return isMemoType(f.type) && f.length == 4; }

// Index (0-based) of the field with this name, compared without regard to case; -1 if none.
int findField(const std::vector<FieldInfo>& fields, std::string_view name);

// The width a fixed-width type must have, or 0 when the type allows several widths.
int fixedWidthOf(char type);

}  // namespace veldiag::dbf
