// Turns key values into the bytes a tag stores, so that comparing the bytes without sign gives
// the order of the values. The table engine evaluates a tag's expression per record and passes
// the result through one of these; the tree code only ever sees the bytes. The index does not
// record a key's type, so the caller keeps it (KeyType) and uses fillByte() for the padding that
// trailing-count compression removes. Layout: FORMAT.md, "Keys".
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace veldiag::dbf::cdx {

enum class KeyType { kCharacter, kNumeric, kDate, kDateTime, kLogical, kInteger };

// Byte that pads a key and that trailing-count compression leaves out: blank for character keys,
// NUL for every other type.
uint8_t fillByte(KeyType type);
// Fixed key length of the non-character types (8, 8, 8, 1, 4); 0 for character keys, whose
// length comes from the expression.
uint32_t fixedKeyLength(KeyType type);

using Key8 = std::array<uint8_t, 8>;

// IEEE double, big-endian, sign bit flipped for values >= 0 and every bit inverted for negative
// values; -0 is stored as +0. NaN has no order and is stored as +0 as well.
Key8 encodeNumeric(double value);
// Inverse of encodeNumeric (for showing keys in faults and dumps).
double decodeNumeric(const uint8_t* key8);
// Julian day number as a double; 0 stands for the empty date.
Key8 encodeDate(int64_t julianDay);
// Julian day number plus the fraction of the day given in milliseconds since midnight.
Key8 encodeDateTime(int64_t julianDay, int64_t millisecondsOfDay);
// 'T' or 'F'.
uint8_t encodeLogical(bool value);
// The value plus 2^31 as an unsigned big-endian integer.
std::array<uint8_t, 4> encodeInteger(int32_t value);
// Blank-padded or cut to keyLength bytes.
std::string encodeCharacter(std::string_view text, uint32_t keyLength);

// Julian day number of a Gregorian calendar date (2024-01-31 -> 2460341).
int64_t julianDayNumber(int year, int month, int day);

}  // namespace veldiag::dbf::cdx
