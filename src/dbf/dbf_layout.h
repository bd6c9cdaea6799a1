// Byte layout constants of the .dbf file, shared by the header reader and writer, the record
// reader and the table. The layout itself is described in src/dbf/formats.md ("Table file").
#pragma once

#include <cstddef>
#include <cstdint>

namespace veldiag::dbf {

// Table header (32 bytes).
constexpr size_t kHeaderSize = 32;
constexpr size_t kVersionOffset = 0;
constexpr size_t kDateOffset = 1;  // year % 100, month, day
constexpr size_t kRecordCountOffset = 4;
constexpr size_t kHeaderLengthOffset = 8;
constexpr size_t kRecordLengthOffset = 10;
constexpr size_t kTableFlagsOffset = 28;
constexpr size_t kCodePageOffset = 29;

// Table flags (offset 28).
constexpr uint8_t kFlagHasIndex = 0x01;
constexpr uint8_t kFlagHasMemo = 0x02;
constexpr uint8_t kFlagIsDatabase = 0x04;

// Version bytes the engine reads and writes.
constexpr uint8_t kVersionFoxBase = 0x03;        // FoxPro 2.x without memo
constexpr uint8_t kVersionFoxProMemo = 0xF5;     // FoxPro 2.x with .fpt
constexpr uint8_t kVersionVisual = 0x30;         // Visual FoxPro
constexpr uint8_t kVersionVisualAuto = 0x31;     // VFP with an autoincrement field
constexpr uint8_t kVersionVisualVarchar = 0x32;  // VFP with varchar/varbinary/blob

constexpr bool isVisualVersion(uint8_t v) {
  return v == kVersionVisual || v == kVersionVisualAuto || v == kVersionVisualVarchar;
}
constexpr bool isKnownVersion(uint8_t v) {
  return v == kVersionFoxBase || v == kVersionFoxProMemo || isVisualVersion(v);
}

// Field descriptors (32 bytes each, from offset 32, ended by 0x0D).
constexpr size_t kDescriptorSize = 32;
constexpr size_t kDescriptorNameSize = 11;
constexpr size_t kDescriptorTypeOffset = 11;
constexpr size_t kDescriptorDisplacementOffset = 12;
constexpr size_t kDescriptorLengthOffset = 16;
constexpr size_t kDescriptorDecimalsOffset = 17;
constexpr size_t kDescriptorFlagsOffset = 18;
constexpr size_t kDescriptorAutoNextOffset = 19;
constexpr size_t kDescriptorAutoStepOffset = 23;
constexpr uint8_t kDescriptorTerminator = 0x0D;
constexpr size_t kBacklinkSize = 263;  // the database-container path area of VFP tables
constexpr size_t kMaxFields = 255;

// Records.
constexpr uint8_t kLiveFlag = 0x20;
constexpr uint8_t kDeletedFlag = 0x2A;
constexpr uint8_t kEndOfFile = 0x1A;

// The format keeps every offset below 2 GB (the lock offsets live just below that line).
constexpr uint64_t kMaxFileSize = 0x7FFFFFFEull;

}  // namespace veldiag::dbf
