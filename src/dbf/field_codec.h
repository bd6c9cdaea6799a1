// Converting between a field's stored bytes and values: the typed value an expression sees,
// the 32-bit reading of f4long, and the stored form of assigned text and numbers. Storage per
// type is described in src/dbf/formats.md, "Field storage".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "dbf/field_info.h"
#include "dbf/value.h"

namespace veldiag::dbf {

// The value of field f in record (the whole record buffer). Memo fields give their block
// number as a number; types without a value form give their raw bytes as characters.
Value fieldValue(const FieldInfo& f, const uint8_t* record);

// The value type an expression sees for a field of this type.
ValueType valueTypeOf(const FieldInfo& f);

// f4long: the field as a 32-bit integer (numbers truncated toward zero and clamped; dates as
// Julian days; logicals 1/0; memo fields 0).
int32_t fieldLong(const FieldInfo& f, const uint8_t* record);
double fieldDouble(const FieldInfo& f, const uint8_t* record);

// The memo block number held by a memo field (0 = no memo). *valid is false when the field
// holds something that is not a block number.
uint32_t memoBlockOf(const FieldInfo& f, const uint8_t* record, bool* valid);
void storeMemoBlock(const FieldInfo& f, uint8_t* record, uint32_t block);

// Blanks the field as an empty record holds it (blanks for text types, zero bytes for binary).
void blankField(const FieldInfo& f, uint8_t* record);

// Stores text into a non-memo field. C and other text types: copied, cut or blank-padded to
// the width. N/F: a number is right-aligned with the field's decimals, other text is copied as
// given. L: the first character. I/B/Y: the number the text holds. Returns false only when the
// type cannot take text (T, memo).
bool storeText(const FieldInfo& f, uint8_t* record, std::string_view text);

// Stores a number. N/F/C: right-aligned decimal text (asterisks when it does not fit, as the
// format does). I: int32 (fails outside its range). B: double. Y: value x 10000. D: a Julian
// day. Returns false when the type cannot hold a number or the value does not fit I.
bool storeNumber(const FieldInfo& f, uint8_t* record, double value);

// True when the field's bytes read as the stored form of its type (for checks and `info`).
bool isWellFormed(const FieldInfo& f, const uint8_t* record);

}  // namespace veldiag::dbf
