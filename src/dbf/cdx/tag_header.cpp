#include "dbf/cdx/tag_header.h"

#include <cstring>
#include <string_view>

#include "base/bytes.h"
#include "dbf/cdx/cdx_layout.h"
#include "dbf/cdx/page_error.h"

namespace veldiag::dbf::cdx {

uint8_t optionsForUniqueCode(int uniqueCode) {
  if (uniqueCode == 15) return kOptionCandidate;
  if (uniqueCode == 25) return kOptionUnique;
  return 0;
}

int uniqueCodeForOptions(uint8_t options) {
  if (options & kOptionCandidate) return 15;
  if (options & kOptionUnique) return 25;
  return 0;
}

HeaderBytes encodeTagHeader(const TagHeader& h) {
  HeaderBytes b{};
  writeLE32(&b[kHeaderRootOffset], h.rootOffset);
  writeLE32(&b[kHeaderFreeListOffset], h.freeListHead);
  writeBE32(&b[kHeaderCounterOffset], h.changeCounter);
  writeLE16(&b[kHeaderKeyLengthOffset], h.keyLength);
  uint8_t options = h.options | kOptionCompact | kOptionCompound;
  if (!h.forExpression.empty()) {
    options |= kOptionHasFor;
  } else {
    options &= uint8_t(~kOptionHasFor);
  }
  b[kHeaderOptionsOffset] = options;
  b[kHeaderSignatureOffset] = kHeaderSignature;
  uint16_t keyLen = uint16_t(h.keyExpression.size() + 1);
  uint16_t forLen = uint16_t(h.forExpression.size() + 1);
  writeLE16(&b[kHeaderOrderOffset], h.isDescending ? 1 : 0);
  writeLE16(&b[kHeaderForStartOffset], keyLen);
  writeLE16(&b[kHeaderForLengthOffset], forLen);
  writeLE16(&b[kHeaderKeyStartOffset], 0);
  writeLE16(&b[kHeaderKeyLengthInPoolOffset], keyLen);
  std::memcpy(&b[kHeaderPoolOffset], h.keyExpression.data(), h.keyExpression.size());
  std::memcpy(&b[kHeaderPoolOffset + keyLen], h.forExpression.data(), h.forExpression.size());
  return b;
}

namespace {

// Text of a pool slice up to its NUL (or its end when the writer left the NUL out).
Result<std::string> poolText(const uint8_t* bytes, uint32_t headerOffset, size_t fieldOffset,
                             uint16_t start, uint16_t length) {
  if (length == 0) return std::string();
  if (size_t(start) + length > kHeaderPoolSize) {
    return pageError(headerOffset + fieldOffset, "expression pool slice runs past the pool");
  }
  const char* p = reinterpret_cast<const char*>(bytes + kHeaderPoolOffset + start);
  std::string_view text(p, length);
  return std::string(text.substr(0, text.find('\0')));
}

}  // namespace

Result<TagHeader> decodeTagHeader(const uint8_t* b, uint32_t headerOffset, uint64_t fileSize) {
  TagHeader h;
  h.rootOffset = readLE32(b + kHeaderRootOffset);
  h.freeListHead = readLE32(b + kHeaderFreeListOffset);
  h.changeCounter = readBE32(b + kHeaderCounterOffset);
  h.keyLength = readLE16(b + kHeaderKeyLengthOffset);
  h.options = b[kHeaderOptionsOffset];
  if (h.rootOffset == 0 || h.rootOffset % kPageSize != 0 ||
      uint64_t(h.rootOffset) + kPageSize > fileSize) {
    return pageError(headerOffset + kHeaderRootOffset,
                     "root page offset is not a page of the file");
  }
  if (h.keyLength == 0 || h.keyLength > kMaxKeyLength) {
    return pageError(headerOffset + kHeaderKeyLengthOffset, "key length outside 1..240");
  }
  if ((h.options & (kOptionCompact | kOptionCompound)) != (kOptionCompact | kOptionCompound)) {
    return pageError(headerOffset + kHeaderOptionsOffset, "index options lack the compact bits");
  }
  uint16_t order = readLE16(b + kHeaderOrderOffset);
  if (order > 1) return pageError(headerOffset + kHeaderOrderOffset, "order is neither 0 nor 1");
  h.isDescending = order == 1;
  auto keyText =
      poolText(b, headerOffset, kHeaderKeyStartOffset, readLE16(b + kHeaderKeyStartOffset),
               readLE16(b + kHeaderKeyLengthInPoolOffset));
  if (!keyText) return keyText.status();
  auto forText =
      poolText(b, headerOffset, kHeaderForStartOffset, readLE16(b + kHeaderForStartOffset),
               readLE16(b + kHeaderForLengthOffset));
  if (!forText) return forText.status();
  h.keyExpression = std::move(*keyText);
  h.forExpression = std::move(*forText);
  return h;
}

}  // namespace veldiag::dbf::cdx
