/*
 * Encodes key values as fixed-width byte strings whose unsigned byte-by-byte order is the order of
 * the values. Numbers go through their IEEE bits with a sign flip. Dates and date-times are
 * encoded as numbers. Integers have their sign bit flipped. Character text is cut or blank-padded.
 * The Julian day calculation that date keys are built from is here as well.
 */
#include "dbf/cdx/key_encoding.h"

#include <bit>
#include <cmath>

namespace veldiag::dbf::cdx {

uint8_t fillByte(KeyType type) { return type == KeyType::kCharacter ? 0x20 : 0x00; }

uint32_t fixedKeyLength(KeyType type) {
  switch (type) {
    case KeyType::kCharacter:
      return 0;
    case KeyType::kNumeric:
    case KeyType::kDate:
    case KeyType::kDateTime:
      return 8;
    case KeyType::kLogical:
      return 1;
    case KeyType::kInteger:
      return 4;
  }
  // Reached only for a value outside the listed enumerators.
  return 0;
}

Key8 encodeNumeric(double value) {
  if (value == 0.0 || std::isnan(value)) value = 0.0;  // folds -0 into +0
  uint64_t bits = std::bit_cast<uint64_t>(value);
  // Negative values have every bit inverted, so a larger magnitude sorts lower. Non-negative
  // values get the top bit set, so they sort above every negative. For example, 1.0 becomes BF F0…
  // and -1.0 becomes 40 0F FF….
  if (bits >> 63) {
    bits = ~bits;
  } else {
    bits |= uint64_t{1} << 63;
  }
  Key8 out{};
  for (int i = 0; i < 8; ++i) out[i] = uint8_t(bits >> (56 - 8 * i));
  return out;
}

double decodeNumeric(const uint8_t* key8) {
  uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) bits = (bits << 8) | key8[i];
  // A set top bit marks a value that was non-negative, so only that bit is cleared; otherwise
  // every bit is inverted back.
  if (bits >> 63) {
    bits &= ~(uint64_t{1} << 63);
  } else {
    bits = ~bits;
  }
  return std::bit_cast<double>(bits);
}

Key8 encodeDate(int64_t julianDay) { return encodeNumeric(double(julianDay)); }

Key8 encodeDateTime(int64_t julianDay, int64_t millisecondsOfDay) {
  return encodeNumeric(double(julianDay) + double(millisecondsOfDay) / 86400000.0);
}

uint8_t encodeLogical(bool value) { return value ? 'T' : 'F'; }

std::array<uint8_t, 4> encodeInteger(int32_t value) {
  // XOR with 0x80000000 adds 2^31 modulo 2^32: -2 becomes 7F FF FF FE, INT32_MIN becomes 0 and
  // INT32_MAX becomes FF FF FF FF.
  uint32_t v = uint32_t(value) ^ 0x80000000u;
  return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}

std::string encodeCharacter(std::string_view text, uint32_t keyLength) {
  std::string out(text.substr(0, keyLength));
  out.resize(keyLength, ' ');
  return out;
}

int64_t julianDayNumber(int year, int month, int day) {
  // Fliegel and Van Flandern's integer form for the proleptic Gregorian calendar.
  int64_t a = (14 - month) / 12;
  int64_t y = int64_t(year) + 4800 - a;
  int64_t m = month + 12 * a - 3;
  return day + (153 * m + 2) / 5 + 365 * y + y / 4 - y / 100 + y / 400 - 32045;
}

}  // namespace veldiag::dbf::cdx
