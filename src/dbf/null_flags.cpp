#include "dbf/null_flags.h"

namespace veldiag::dbf {

namespace {
constexpr uint8_t kNullableFlag = 0x02;
constexpr char kNullFlagsType = '0';
}  // namespace

NullFlagLayout NullFlagLayout::of(const std::vector<FieldInfo>& fields, bool isVisual) {
  NullFlagLayout layout;
  layout.m_bits.resize(fields.size());
  if (!isVisual) return layout;
  int next = 0;
  for (size_t i = 0; i < fields.size(); ++i) {
    const FieldInfo& f = fields[i];
    if (f.type == kNullFlagsType) {
      if (layout.m_columnOffset < 0) {
        layout.m_columnOffset = f.offset;
        layout.m_columnLength = f.length;
      }
      continue;
    }
    if (isVarLengthType(f.type)) layout.m_bits[i].varLengthBit = next++;
    if ((f.flags & kNullableFlag) != 0) layout.m_bits[i].nullBit = next++;
  }
  layout.m_bitCount = next;
  return layout;
}

bool NullFlagLayout::bit(const uint8_t* record, int n) const {
  if (n < 0 || m_columnOffset < 0 || record == nullptr) return false;
  int byte = n / 8;
  if (byte >= m_columnLength) return false;
  return (record[m_columnOffset + byte] >> (n % 8)) & 1;
}

bool NullFlagLayout::isNull(const uint8_t* record, size_t field) const {
  return bit(record, bitsOf(field).nullBit);
}

std::string_view NullFlagLayout::valueBytes(const uint8_t* record,
                                            const std::vector<FieldInfo>& fields,
                                            size_t field) const {
  const FieldInfo& f = fields[field];
  const char* p = reinterpret_cast<const char*>(record) + f.offset;
  size_t width = size_t(f.length);
  if (width > 0 && bit(record, bitsOf(field).varLengthBit)) {
    size_t n = static_cast<uint8_t>(p[width - 1]);
    if (n > width - 1) n = width - 1;
    return std::string_view(p, n);
  }
  return std::string_view(p, width);
}

}  // namespace veldiag::dbf
