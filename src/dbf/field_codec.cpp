#include "dbf/field_codec.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "base/bytes.h"
#include "base/text.h"
#include "dbf/date_text.h"
#include "dbf/number_text.h"

namespace veldiag::dbf {

namespace {

std::string_view bytesOf(const FieldInfo& f, const uint8_t* record) {
  return {reinterpret_cast<const char*>(record + f.offset), size_t(f.length)};
}

int32_t clampToLong(double v) {
  if (!(v == v)) return 0;
  double t = std::trunc(v);
  if (t >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (t <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return int32_t(t);
}

double readDouble(const uint8_t* p) {
  uint64_t bits = readLE64(p);
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

void writeDouble(uint8_t* p, double d) {
  uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  writeLE64(p, bits);
}

bool isTrue(char c) { return c == 'T' || c == 't' || c == 'Y' || c == 'y'; }

}  // namespace

ValueType valueTypeOf(const FieldInfo& f) {
  switch (f.type) {
    case 'N':
    case 'F':
    case 'I':
    case 'B':
    case 'Y':
    case 'M':
    case 'G':
    case 'P':
    case 'W':
      return ValueType::kNumeric;
    case 'D':
      return ValueType::kDate;
    case 'L':
      return ValueType::kLogical;
    case 'T':
      return ValueType::kDateTime;
    default:
      return ValueType::kCharacter;
  }
}

double fieldDouble(const FieldInfo& f, const uint8_t* record) {
  const uint8_t* p = record + f.offset;
  switch (f.type) {
    case 'N':
    case 'F':
    case 'C':
      return parseNumber(bytesOf(f, record));
    case 'I':
      return double(int32_t(readLE32(p)));
    case 'B':
      return readDouble(p);
    case 'Y':
      return double(int64_t(readLE64(p))) / 10000.0;
    case 'D': {
      int32_t j = julianFromDigits(bytesOf(f, record));
      return j < 0 ? 0 : j;
    }
    case 'L':
      return isTrue(char(p[0])) ? 1 : 0;
    case 'T': {
      int32_t day = int32_t(readLE32(p));
      int32_t ms = int32_t(readLE32(p + 4));
      return day + ms / 86400000.0;
    }
    default:
      return 0;
  }
}

int32_t fieldLong(const FieldInfo& f, const uint8_t* record) {
  if (f.type == 'I') return int32_t(readLE32(record + f.offset));
  if (f.type == 'N' || f.type == 'F') {
    // Whole numbers straight from the digits: the common case of a scan.
    const uint8_t* p = record + f.offset;
    const uint8_t* end = p + f.length;
    static const uint64_t kBlanks = 0x2020202020202020ull;
    while (end - p >= 8) {
      uint64_t word;
      std::memcpy(&word, p, 8);
      if (word != kBlanks) break;
      p += 8;
    }
    while (p < end && *p == ' ') ++p;
    bool negative = p < end && *p == '-';
    if (negative) ++p;
    int64_t v = 0;
    int digits = 0;
    while (p < end && *p >= '0' && *p <= '9' && digits < 12) {
      v = v * 10 + (*p++ - '0');
      ++digits;
    }
    if (p == end || (*p == ' ' && digits > 0)) {
      return clampToLong(double(negative ? -v : v));
    }
  }
  if (f.type == 'Y') {
    int64_t v = int64_t(readLE64(record + f.offset)) / 10000;
    return clampToLong(double(v));
  }
  if (isMemoType(f.type)) return 0;
  return clampToLong(fieldDouble(f, record));
}

Value fieldValue(const FieldInfo& f, const uint8_t* record) {
  switch (valueTypeOf(f)) {
    case ValueType::kNumeric:
      if (isMemoType(f.type)) {
        bool valid = false;
        return Value::numeric(memoBlockOf(f, record, &valid));
      }
      return Value::numeric(fieldDouble(f, record));
    case ValueType::kDate: {
      int32_t j = julianFromDigits(bytesOf(f, record));
      return Value::date(j < 0 ? 0 : j);
    }
    case ValueType::kLogical:
      return Value::boolean(isTrue(char(record[f.offset])));
    case ValueType::kDateTime:
      return Value::dateTime(fieldDouble(f, record));
    case ValueType::kCharacter:
      break;
  }
  return Value::character(std::string(bytesOf(f, record)));
}

uint32_t memoBlockOf(const FieldInfo& f, const uint8_t* record, bool* valid) {
  *valid = true;
  if (f.length == 4) return readLE32(record + f.offset);
  std::string_view text = trimBlanks(bytesOf(f, record));
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9' || v > 0xFFFFFFFFull) {
      *valid = false;
      return 0;
    }
    v = v * 10 + uint64_t(c - '0');
  }
  if (v > 0xFFFFFFFFull) {
    *valid = false;
    return 0;
  }
  return uint32_t(v);
}

void storeMemoBlock(const FieldInfo& f, uint8_t* record, uint32_t block) {
  uint8_t* p = record + f.offset;
  if (f.length == 4) {
    writeLE32(p, block);
    return;
  }
  std::memset(p, ' ', size_t(f.length));
  if (block == 0) return;
  std::string digits = std::to_string(block);
  if (int(digits.size()) > f.length) digits = digits.substr(digits.size() - size_t(f.length));
  std::memcpy(p + f.length - int(digits.size()), digits.data(), digits.size());
}

void blankField(const FieldInfo& f, uint8_t* record) {
  uint8_t* p = record + f.offset;
  bool binary = f.type == 'I' || f.type == 'B' || f.type == 'Y' || f.type == 'T' || f.type == 'W' ||
                f.type == '0' || f.type == 'Q' || (isMemoType(f.type) && f.length == 4);
  std::memset(p, binary ? 0 : ' ', size_t(f.length));
}

bool storeText(const FieldInfo& f, uint8_t* record, std::string_view text) {
  uint8_t* p = record + f.offset;
  switch (f.type) {
    case 'N':
    case 'F':
      if (isNumberText(text) && !trimBlanks(text).empty()) {
        std::string s = formatNumber(parseNumber(text), f.length, f.decimals);
        std::memcpy(p, s.data(), size_t(f.length));
        return true;
      }
      break;
    case 'L':
      p[0] = text.empty() ? ' ' : uint8_t(text[0]);
      return true;
    case 'I':
    case 'B':
    case 'Y':
      return storeNumber(f, record, parseNumber(text));
    case 'T':
    case 'M':
    case 'G':
    case 'P':
    case 'W':
      return false;
    default:
      break;
  }
  size_t n = std::min(text.size(), size_t(f.length));
  std::memcpy(p, text.data(), n);
  std::memset(p + n, ' ', size_t(f.length) - n);
  return true;
}

bool storeNumber(const FieldInfo& f, uint8_t* record, double value) {
  uint8_t* p = record + f.offset;
  switch (f.type) {
    case 'N':
    case 'F':
    case 'C': {
      std::string s = formatNumber(value, f.length, f.type == 'C' ? 0 : f.decimals);
      std::memcpy(p, s.data(), size_t(f.length));
      return true;
    }
    case 'I': {
      double t = std::trunc(value);
      if (!(t >= -2147483648.0 && t <= 2147483647.0)) return false;
      writeLE32(p, uint32_t(int32_t(t)));
      return true;
    }
    case 'B':
      writeDouble(p, value);
      return true;
    case 'Y': {
      double scaled = std::round(value * 10000.0);
      if (!(std::fabs(scaled) < 9.2e18)) return false;
      writeLE64(p, uint64_t(int64_t(scaled)));
      return true;
    }
    case 'D': {
      std::string s = digitsFromJulian(int32_t(value));
      std::memcpy(p, s.data(), 8);
      return true;
    }
    default:
      return false;
  }
}

bool isWellFormed(const FieldInfo& f, const uint8_t* record) {
  std::string_view b = bytesOf(f, record);
  switch (f.type) {
    case 'N':
    case 'F':
      return isNumberText(b) || b.find_first_not_of('*') == std::string_view::npos;
    case 'D':
      return julianFromDigits(b) >= 0;
    case 'L':
      return std::string_view("TtFfYyNn? ").find(b[0]) != std::string_view::npos;
    case 'M':
    case 'G':
    case 'P':
    case 'W': {
      bool valid = false;
      memoBlockOf(f, record, &valid);
      return valid;
    }
    default:
      return true;
  }
}

}  // namespace veldiag::dbf
