// For tests only: damage a copy of some bytes in one place (a byte, a little-endian number) or
// cut it short, as the tests of every reader do to show how it meets a damaged file. Works on a
// std::string of file bytes and on a fixed page buffer alike. An offset past the end is a fault
// of the test, not of the reader, and throws std::out_of_range.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "base/bytes.h"

namespace veldiag::platform::testing {

namespace detail {
template <class Bytes>
auto* bytesAt(Bytes& bytes, size_t offset, size_t width) {
  if (offset + width > bytes.size()) throw std::out_of_range("byte patch past the end");
  using Byte = std::conditional_t<std::is_const_v<Bytes>, const uint8_t, uint8_t>;
  return reinterpret_cast<Byte*>(bytes.data()) + offset;
}
}  // namespace detail

// bytes with the byte at offset set to value.
template <class Bytes>
Bytes withByte(Bytes bytes, size_t offset, uint8_t value) {
  *detail::bytesAt(bytes, offset, 1) = value;
  return bytes;
}

// bytes with the two bytes at offset holding value little-endian.
template <class Bytes>
Bytes withLE16(Bytes bytes, size_t offset, uint16_t value) {
  writeLE16(detail::bytesAt(bytes, offset, 2), value);
  return bytes;
}

// bytes with the four bytes at offset holding value little-endian.
template <class Bytes>
Bytes withLE32(Bytes bytes, size_t offset, uint32_t value) {
  writeLE32(detail::bytesAt(bytes, offset, 4), value);
  return bytes;
}

// bytes with the four bytes at offset holding value big-endian.
template <class Bytes>
Bytes withBE32(Bytes bytes, size_t offset, uint32_t value) {
  writeBE32(detail::bytesAt(bytes, offset, 4), value);
  return bytes;
}

// The little-endian 16-bit number at offset.
template <class Bytes>
uint16_t le16At(const Bytes& bytes, size_t offset) {
  return readLE16(detail::bytesAt(bytes, offset, 2));
}

// The first length bytes (all of them when there are fewer).
inline std::string cut(std::string bytes, size_t length) {
  bytes.resize(std::min(bytes.size(), length));
  return bytes;
}

}  // namespace veldiag::platform::testing
