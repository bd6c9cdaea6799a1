// Codec for the 512-byte node pages of a tag's tree: interior nodes (full keys, big-endian record
// numbers and child offsets) and compact leaves (bit-packed record number, duplicate count and
// trailing count, key bytes stacked from the page's end). A decoded Node keeps its keys in one
// flat buffer of count * keyLength bytes so that searches touch contiguous memory. Decoding never
// reads outside the page and returns Corruption naming the byte offset of the first field that
// does not fit. Layout and the chosen bit widths: FORMAT.md, "Node pages".
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "dbf/cdx/cdx_layout.h"

namespace veldiag::dbf::cdx {

struct Node {
  uint16_t attributes = 0;
  uint32_t left = kNoPage;
  uint32_t right = kNoPage;
  uint32_t keyLength = 0;
  std::string keys;                // count() * keyLength bytes
  std::vector<uint32_t> recnos;    // record numbers (tag of tags: header offsets)
  std::vector<uint32_t> children;  // interior nodes only, one per entry
  uint16_t storedFreeSpace = 0;    // leaves only, as read from the page
  // Leaves only: what the free space must be by the page's own layout (its entry size and the
  // key bytes its entries store), which may differ from the layout we would write.
  uint16_t layoutFreeSpace = 0;

  bool isLeaf() const { return (attributes & kNodeLeaf) != 0; }
  bool isRoot() const { return (attributes & kNodeRoot) != 0; }
  size_t count() const { return recnos.size(); }
  std::string_view key(size_t i) const {
    return std::string_view(keys).substr(i * keyLength, keyLength);
  }
};

using PageBytes = std::array<uint8_t, kPageSize>;

// pageOffset names the page in messages; fileSize bounds sibling and child offsets.
Result<Node> decodeNode(const uint8_t* page, uint32_t pageOffset, uint64_t fileSize,
                        uint32_t keyLength, uint8_t fill);

// Bits needed to hold n (0 for 0).
int bitsFor(uint32_t n);
// Smallest packed-entry size in bytes whose record field covers maxRecno when the duplicate and
// trailing counts take dupTrailBits each.
int leafEntrySize(uint32_t maxRecno, int dupTrailBits);
// Trailing fill bytes of key.
uint32_t trailingFillCount(std::string_view key, uint8_t fill);
// Common leading bytes of a and b, at most cap.
uint32_t commonPrefixLength(std::string_view a, std::string_view b, uint32_t cap);

// Bytes a leaf with these entries needs from its 488-byte area, or -1 when it does not fit.
int leafBytesUsed(const Node& leaf, uint8_t fill);
// Encodes a leaf with minimal widths; false when the entries do not fit one page.
bool encodeLeaf(const Node& leaf, uint8_t fill, PageBytes& page);
// REQUIRES: count() <= interiorCapacity(keyLength).
void encodeInterior(const Node& node, PageBytes& page);
// Either of the above, by node kind.
bool encodeNode(const Node& node, uint8_t fill, PageBytes& page);

// Incremental fit test for filling leaves in key order (bulk build and splits).
class LeafSizer {
 public:
  LeafSizer(uint32_t keyLength, uint8_t fill);
  // True (and counted) when the entry still fits; prevKey is the page's previous key (empty for
  // the first entry).
  bool tryAdd(std::string_view key, std::string_view prevKey, uint32_t recno);
  void reset();

 private:
  uint32_t m_keyLength;
  uint8_t m_fill;
  int m_dupTrailBits;
  size_t m_count = 0;
  size_t m_keyBytes = 0;
  uint32_t m_maxRecno = 0;
};

}  // namespace veldiag::dbf::cdx
