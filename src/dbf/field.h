// One field of an open table: its description and the value it holds in the table's current
// record buffer. Changes go to the buffer and reach the file when the table moves off the
// record, appends it or closes (see Table). Owned by its Table; valid while the table is open.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "dbf/field_info.h"
#include "dbf/value.h"

namespace veldiag::dbf {

class Table;

class Field {
 public:
  // REQUIRES: info and record stay where they are while the table is open (the table never
  // moves its field list or record buffer).
  Field(Table* table, int index, const FieldInfo* info, uint8_t* record)
      : m_table(table), m_index(index), m_info(info), m_record(record) {}

  const FieldInfo& info() const { return *m_info; }
  char type() const { return info().type; }              // f4type
  int len() const { return info().length; }              // f4len_v
  int decimals() const { return info().decimals; }       // f4decimals
  std::string_view name() const { return info().name; }  // f4name
  int position() const { return m_index + 1; }           // 1-based position in the table

  // f4ptr + f4len_v: the raw bytes in the current record.
  std::string_view raw() const {
    return {reinterpret_cast<const char*>(m_record + m_info->offset), size_t(m_info->length)};
  }
  int32_t asLong() const;   // f4long
  int16_t asInt() const;    // f4int: the low 16 bits of f4long
  double asDouble() const;  // f4double
  Value value() const;      // the typed value an expression sees

  // f4memoLenVB / f4memoPtr: the memo of the current record; 0 / "" when there is none or the
  // pointer is damaged (then the table's last status and the engine's error code tell why).
  uint32_t memoLen();
  std::string memoText();
  // The memo with its outcome: kOk, kErrMemoDamaged (pointer outside the memo file, bad block).
  int memoRead(std::string* text);

  // f4assignNVB: text stored to the field width (see storeText in field_codec.h); a memo field
  // takes the text as its memo.
  int assignText(std::string_view text);
  int assignLong(int32_t value);   // f4assignLong
  int assignInt(int16_t value);    // f4assignIntVB
  int assignDouble(double value);  // f4assignDouble
  // f4assignField: the value of from (a field of this or another table). Same type: the bytes
  // (memo: the memo text); else converted through text or number.
  int assignField(const Field& from);
  int memoAssign(std::string_view text);  // f4memoAssign

 private:
  Table* m_table;
  int m_index;  // 0-based
  const FieldInfo* m_info;
  uint8_t* m_record;
};

}  // namespace veldiag::dbf
