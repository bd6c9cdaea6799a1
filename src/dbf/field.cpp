#include "dbf/field.h"

#include <cstring>

#include "base/text.h"
#include "dbf/date_text.h"
#include "dbf/dbf_layout.h"
#include "dbf/field_codec.h"
#include "dbf/number_text.h"
#include "dbf/table.h"

namespace veldiag::dbf {

namespace {

// The value of a field as text, for assignment to a field of another type.
std::string textForm(const Field& f) {
  switch (f.type()) {
    case 'C':
      return std::string(f.raw());
    case 'N':
    case 'F':
      return std::string(trimBlanks(f.raw()));
    case 'D':
      return std::string(f.raw());
    case 'L':
      return std::string(f.raw());
    default: {
      char buf[64];
      double v = f.asDouble();
      if (v == double(int64_t(v))) return std::to_string(int64_t(v));
      std::snprintf(buf, sizeof buf, "%.4f", v);
      return buf;
    }
  }
}

}  // namespace

int32_t Field::asLong() const { return fieldLong(*m_info, m_record); }

int16_t Field::asInt() const { return int16_t(uint16_t(uint32_t(asLong()) & 0xFFFF)); }

double Field::asDouble() const { return fieldDouble(info(), m_table->m_record.data()); }

Value Field::value() const { return fieldValue(info(), m_table->m_record.data()); }

int Field::memoRead(std::string* text) {
  if (!isMemoType(type())) {
    text->clear();
    return kErrFieldType;
  }
  return m_table->readMemoOf(m_index, text);
}

uint32_t Field::memoLen() {
  std::string text;
  if (memoRead(&text) != kOk) return 0;
  return uint32_t(text.size());
}

std::string Field::memoText() {
  std::string text;
  if (memoRead(&text) != kOk) return {};
  return text;
}

int Field::assignText(std::string_view text) {
  if (isMemoType(type())) return memoAssign(text);
  Table& t = *m_table;
  if (int rc = t.refuseChange(); rc != kOk) return rc;
  if (t.m_recNo == 0 && !t.m_appending) return t.fail(kErrNoRecord, "no current record");
  if (!storeText(info(), t.m_record.data(), text)) {
    return t.fail(kErrFieldType, std::string("field ") + info().name + " cannot take text");
  }
  t.markChanged(m_index);
  return kOk;
}

int Field::assignDouble(double value) {
  Table& t = *m_table;
  if (int rc = t.refuseChange(); rc != kOk) return rc;
  if (t.m_recNo == 0 && !t.m_appending) return t.fail(kErrNoRecord, "no current record");
  if (type() == 'L') {
    t.m_record[size_t(info().offset)] = value != 0 ? 'T' : 'F';
  } else if (!storeNumber(info(), t.m_record.data(), value)) {
    return t.fail(kErrFieldType, std::string("field ") + info().name + " cannot hold the number");
  }
  t.markChanged(m_index);
  return kOk;
}

int Field::assignLong(int32_t value) { return assignDouble(value); }

int Field::assignInt(int16_t value) { return assignDouble(value); }

int Field::memoAssign(std::string_view text) {
  if (!isMemoType(type())) return assignText(text);
  return m_table->assignMemo(m_index, text);
}

int Field::assignField(const Field& from) {
  if (isMemoType(type())) {
    if (isMemoType(from.type())) {
      std::string text;
      int rc = const_cast<Field&>(from).memoRead(&text);
      if (rc != kOk) return rc;
      return memoAssign(text);
    }
    return memoAssign(textForm(from));
  }
  if (isMemoType(from.type())) {
    std::string text;
    int rc = const_cast<Field&>(from).memoRead(&text);
    if (rc != kOk) return rc;
    return assignText(text);
  }
  const FieldInfo& to = info();
  const FieldInfo& src = from.info();
  bool sameStorage = to.type == src.type && to.length == src.length &&
                     (to.decimals == src.decimals || (to.type != 'N' && to.type != 'F'));
  if (sameStorage || to.type == 'C' || to.type == 'D' || to.type == 'L') {
    if (to.type == src.type && to.type != 'N' && to.type != 'F') {
      // Same type: the stored bytes, cut or padded like text.
      Table& t = *m_table;
      if (int rc = t.refuseChange(); rc != kOk) return rc;
      if (t.m_recNo == 0 && !t.m_appending) return t.fail(kErrNoRecord, "no current record");
      std::string_view bytes = from.raw();
      uint8_t* p = t.m_record.data() + to.offset;
      size_t n = std::min(bytes.size(), size_t(to.length));
      std::memcpy(p, bytes.data(), n);
      std::memset(p + n, to.type == 'C' ? ' ' : 0, size_t(to.length) - n);
      t.markChanged(m_index);
      return kOk;
    }
    if (sameStorage) return assignText(from.raw());
    return assignText(textForm(from));
  }
  if (src.type == 'C' || src.type == 'L') return assignDouble(parseNumber(from.raw()));
  return assignDouble(from.asDouble());
}

}  // namespace veldiag::dbf
