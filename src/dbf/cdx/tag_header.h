// Codec for the 1024-byte tag header: root page, key length, options, order and the expression
// pool. The same layout serves the tag of tags at offset 0, whose free-list head and change
// counter are only meaningful there. Decoding checks every field a walk relies on and reports the
// byte offset of the first one that does not fit. Layout: FORMAT.md, "Tag header".
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "base/result.h"

namespace veldiag::dbf::cdx {

struct TagHeader {
  uint32_t rootOffset = 0;
  uint32_t freeListHead = 0;   // first header only; 0 or kNoPage = none
  uint32_t changeCounter = 0;  // first header only
  uint16_t keyLength = 0;
  uint8_t options = 0;
  bool isDescending = false;
  std::string keyExpression;
  std::string forExpression;
};

using HeaderBytes = std::array<uint8_t, 1024>;

// The header as written: reserved bytes zero, FOR bit set from forExpression, pool lengths with
// their NULs. REQUIRES: keyExpression and forExpression together fit the 512-byte pool.
HeaderBytes encodeTagHeader(const TagHeader& header);

// headerOffset is the header's position in the file (for messages); fileSize bounds the root.
// Corruption when the root is not a page inside the file, the key length is 0 or above 240, the
// compact/compound bits are missing, the order is not 0/1 or the pool lengths overrun the pool.
Result<TagHeader> decodeTagHeader(const uint8_t* bytes, uint32_t headerOffset, uint64_t fileSize);

// Engine uniqueness codes kept by the product's tag definitions: 0 duplicates allowed,
// 25 = UNIQUE, 15 = UNIQUE + candidate.
// A tag we create gets the bits Visual FoxPro writes: 0x04 alone for 15, 0x01 for 25. Reading,
// 0x04 (with or without 0x01) is 15 and 0x01 alone 25.
uint8_t optionsForUniqueCode(int uniqueCode);
int uniqueCodeForOptions(uint8_t options);

}  // namespace veldiag::dbf::cdx
