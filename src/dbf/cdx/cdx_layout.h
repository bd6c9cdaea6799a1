// Byte layout of the compound index (.cdx): page and header sizes, field offsets, option bits.
// Shared by the page codecs, the tree upkeep, the bulk builder and the checker so that every
// reader and writer agrees on one set of numbers. The layout is described in FORMAT.md beside
// this file.
#pragma once

#include <cstddef>
#include <cstdint>

namespace veldiag::dbf::cdx {

inline constexpr uint32_t kPageSize = 512;
inline constexpr uint32_t kHeaderSize = 1024;  // a tag header takes two pages
inline constexpr uint32_t kNoPage = 0xFFFFFFFFu;
inline constexpr uint32_t kMaxKeyLength = 240;
inline constexpr uint32_t kTagNameLength = 10;  // the tag of tags' key length

// Tag header fields (little-endian unless noted).
inline constexpr size_t kHeaderRootOffset = 0;
inline constexpr size_t kHeaderFreeListOffset = 4;  // meaningful in the file's first header only
inline constexpr size_t kHeaderCounterOffset = 8;   // big-endian change counter, first header only
inline constexpr size_t kHeaderKeyLengthOffset = 12;
inline constexpr size_t kHeaderOptionsOffset = 14;
inline constexpr size_t kHeaderSignatureOffset = 15;
inline constexpr size_t kHeaderOrderOffset = 502;
inline constexpr size_t kHeaderForStartOffset = 504;
inline constexpr size_t kHeaderForLengthOffset = 506;
inline constexpr size_t kHeaderKeyStartOffset = 508;
inline constexpr size_t kHeaderKeyLengthInPoolOffset = 510;
inline constexpr size_t kHeaderPoolOffset = 512;
inline constexpr size_t kHeaderPoolSize = 512;
inline constexpr uint8_t kHeaderSignature = 0x01;

// Index options byte.
inline constexpr uint8_t kOptionUnique = 0x01;
inline constexpr uint8_t kOptionNullable = 0x02;  // keys carry a NULL marker byte first
inline constexpr uint8_t kOptionCandidate = 0x04;
inline constexpr uint8_t kOptionHasFor = 0x08;
inline constexpr uint8_t kOptionCompact = 0x20;
inline constexpr uint8_t kOptionCompound = 0x40;
inline constexpr uint8_t kOptionTagOfTags = 0x80;

// Node page header.
inline constexpr size_t kNodeAttributesOffset = 0;
inline constexpr size_t kNodeCountOffset = 2;
inline constexpr size_t kNodeLeftOffset = 4;
inline constexpr size_t kNodeRightOffset = 8;
inline constexpr size_t kNodeHeaderSize = 12;
inline constexpr uint16_t kNodeRoot = 0x01;
inline constexpr uint16_t kNodeLeaf = 0x02;

// Interior nodes: entries of key | record number (BE) | child offset (BE) from offset 12.
inline constexpr size_t kInteriorAreaSize = kPageSize - kNodeHeaderSize;  // 500

// Compact leaf nodes.
inline constexpr size_t kLeafFreeSpaceOffset = 12;
inline constexpr size_t kLeafRecordMaskOffset = 14;
inline constexpr size_t kLeafDupMaskOffset = 18;
inline constexpr size_t kLeafTrailMaskOffset = 19;
inline constexpr size_t kLeafRecordBitsOffset = 20;
inline constexpr size_t kLeafDupBitsOffset = 21;
inline constexpr size_t kLeafTrailBitsOffset = 22;
inline constexpr size_t kLeafEntrySizeOffset = 23;
inline constexpr size_t kLeafAreaOffset = 24;
inline constexpr size_t kLeafAreaSize = kPageSize - kLeafAreaOffset;  // 488

// Byte locked (on the .cdx itself) while the index is read or changed in shared mode.
inline constexpr uint64_t kIndexLockOffset = 0x7FFFFFFE;

inline constexpr size_t interiorCapacity(uint32_t keyLength) {
  return kInteriorAreaSize / (keyLength + 8);
}

}  // namespace veldiag::dbf::cdx
