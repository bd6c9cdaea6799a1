// The hidden _NullFlags column of Visual FoxPro tables (type letter '0', a system column). It
// holds one bit per field that may be NULL (set: the value is NULL) and one per V or Q field
// (set: the value is shorter than the field and its length is in the field's last byte). Bits are
// handed out in field order, from the lowest bit of the column's first byte on; a nullable V/Q
// field takes its length bit first and its null bit next. Only Visual FoxPro tables (versions
// 0x30, 0x31, 0x32) give descriptor byte 18 its nullable meaning; in other versions no field is
// nullable. A bit past the column's width reads as clear. Byte layout: src/dbf/formats.md.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "dbf/field_info.h"

namespace veldiag::dbf {

class NullFlagLayout {
 public:
  NullFlagLayout() = default;
  // The bits of every field; isVisual says whether descriptor flags carry "nullable".
  static NullFlagLayout of(const std::vector<FieldInfo>& fields, bool isVisual);

  // True when the table has a _NullFlags column that some field uses.
  bool isUsed() const { return m_columnOffset >= 0 && m_bitCount > 0; }
  bool isNullable(size_t field) const { return bitsOf(field).nullBit >= 0; }
  bool isVarLength(size_t field) const { return bitsOf(field).varLengthBit >= 0; }

  // record: the whole record, deletion flag first (RecordView::record).
  bool isNull(const uint8_t* record, size_t field) const;
  // The bytes of a field's value: for a V/Q field whose length bit is set, the first n bytes
  // where n is the field's last byte (capped at the width less one); otherwise the whole field.
  std::string_view valueBytes(const uint8_t* record, const std::vector<FieldInfo>& fields,
                              size_t field) const;

 private:
  struct Bits {
    int nullBit = -1;
    int varLengthBit = -1;
  };
  Bits bitsOf(size_t field) const { return field < m_bits.size() ? m_bits[field] : Bits{}; }
  bool bit(const uint8_t* record, int n) const;

  std::vector<Bits> m_bits;
  int m_columnOffset = -1;  // offset of _NullFlags inside the record
  int m_columnLength = 0;
  int m_bitCount = 0;
};

// True for the letters of character-varying fields (varchar V, varbinary Q).
inline bool isVarLengthType(char type) { return type == 'V' || type == 'Q'; }

}  // namespace veldiag::dbf
