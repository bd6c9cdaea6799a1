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
  char type = 'C';   // the type letter: C N F L D M G P W I B Y T V Q, or 0 (_NullFlags)
  int length = 0;    // width in bytes
  int decimals = 0;
  int offset = 0;  // byte offset inside the record (the deletion flag is byte 0)
  // Descriptor byte 18 as stored. Only Visual FoxPro tables give it a meaning (0x01 system,
  // 0x02 nullable, 0x04 binary, 0x08 autoinc); in FoxPro 2.x tables it is reserved and may hold
  // anything, so ask isSystemField rather than reading the bits.
  uint8_t flags = 0;
  int32_t autoNext = 0;
  uint8_t autoStep = 0;
};

constexpr uint8_t kFieldFlagSystem = 0x01;
constexpr uint8_t kFieldFlagNullable = 0x02;
constexpr uint8_t kFieldFlagBinary = 0x04;

// True for the types whose field holds a memo block number (M, G, the picture P and the VFP
// blob W).
inline bool isMemoType(char type) {
  return type == 'M' || type == 'G' || type == 'P' || type == 'W';
}

// True for a hidden system column: the _NullFlags column (type 0) in any version, and in Visual
// FoxPro tables (isVisual) every field whose descriptor carries the system flag.
inline bool isSystemField(const FieldInfo& f, bool isVisual) {
  return f.type == '0' || (isVisual && (f.flags & kFieldFlagSystem) != 0);
}

// True when a memo field stores its block number as a 4-byte little-endian integer (VFP)
// rather than as 10 ASCII digits (FoxPro 2.x).
inline bool isBinaryMemo(const FieldInfo& f) { return isMemoType(f.type) && f.length == 4; }

// Index (0-based) of the field with this name, compared without regard to case; -1 if none.
int findField(const std::vector<FieldInfo>& fields, std::string_view name);

// The width a fixed-width type must have, or 0 when the type allows several widths.
int fixedWidthOf(char type);

}  // namespace veldiag::dbf
