#include "dbf/cdx/node_page.h"

#include <algorithm>
#include <cstring>

#include "base/bytes.h"
#include "dbf/cdx/page_error.h"

namespace veldiag::dbf::cdx {

int bitsFor(uint32_t n) {
  int bits = 0;
  while (bits < 32 && (uint64_t{1} << bits) <= n) ++bits;
  return bits;
}

int leafEntrySize(uint32_t maxRecno, int dupTrailBits) {
  int need = bitsFor(maxRecno) + 2 * dupTrailBits;
  return std::max(1, (need + 7) / 8);
}

uint32_t trailingFillCount(std::string_view key, uint8_t fill) {
  uint32_t n = 0;
  while (n < key.size() && uint8_t(key[key.size() - 1 - n]) == fill) ++n;
  return n;
}

uint32_t commonPrefixLength(std::string_view a, std::string_view b, uint32_t cap) {
  uint32_t limit = uint32_t(std::min<size_t>({a.size(), b.size(), cap}));
  uint32_t n = 0;
  while (n < limit && a[n] == b[n]) ++n;
  return n;
}

namespace {

bool validPageRef(uint32_t offset, uint64_t fileSize) {
  return offset != 0 && offset % kPageSize == 0 && uint64_t(offset) + kPageSize <= fileSize;
}

Result<Node> decodeInterior(const uint8_t* page, uint32_t at, uint64_t fileSize, Node node) {
  size_t count = readLE16(page + kNodeCountOffset);
  uint32_t keyLength = node.keyLength;
  size_t entrySize = keyLength + 8;
  if (count > interiorCapacity(keyLength)) {
    return pageError(at + kNodeCountOffset, "interior key count exceeds the page");
  }
  node.keys.resize(count * keyLength);
  node.recnos.resize(count);
  node.children.resize(count);
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* e = page + kNodeHeaderSize + i * entrySize;
    std::memcpy(node.keys.data() + i * keyLength, e, keyLength);
    node.recnos[i] = readBE32(e + keyLength);
    node.children[i] = readBE32(e + keyLength + 4);
    if (!validPageRef(node.children[i], fileSize)) {
      return pageError(at + kNodeHeaderSize + i * entrySize + keyLength + 4,
                       "child page offset is not a page of the file");
    }
  }
  return node;
}

Result<Node> decodeLeaf(const uint8_t* page, uint32_t at, uint8_t fill, Node node) {
  size_t count = readLE16(page + kNodeCountOffset);
  uint32_t keyLength = node.keyLength;
  node.storedFreeSpace = readLE16(page + kLeafFreeSpaceOffset);
  uint32_t recMask = readLE32(page + kLeafRecordMaskOffset);
  uint8_t dupMask = page[kLeafDupMaskOffset];
  uint8_t trlMask = page[kLeafTrailMaskOffset];
  int recBits = page[kLeafRecordBitsOffset];
  int dupBits = page[kLeafDupBitsOffset];
  int trlBits = page[kLeafTrailBitsOffset];
  int entrySize = page[kLeafEntrySizeOffset];
  if (recBits > 32 || dupBits > 8 || trlBits > 8 || entrySize < 1 || entrySize > 8 ||
      recBits + dupBits + trlBits != 8 * entrySize) {
    return pageError(at + kLeafRecordBitsOffset, "leaf bit widths do not match the entry size");
  }
  if (uint64_t(recMask) != (uint64_t{1} << recBits) - 1 || dupMask != (1u << dupBits) - 1 ||
      trlMask != (1u << trlBits) - 1) {
    return pageError(at + kLeafRecordMaskOffset, "leaf masks do not match the bit widths");
  }
  if (count * entrySize > kLeafAreaSize) {
    return pageError(at + kNodeCountOffset, "leaf key count exceeds the page");
  }
  node.keys.resize(count * keyLength);
  node.recnos.resize(count);
  size_t keyEnd = kPageSize;
  size_t entriesEnd = kLeafAreaOffset + count * entrySize;
  char* prev = nullptr;
  for (size_t i = 0; i < count; ++i) {
    size_t entryAt = kLeafAreaOffset + i * entrySize;
    uint64_t v = 0;
    for (int b = entrySize - 1; b >= 0; --b) v = (v << 8) | page[entryAt + b];
    uint32_t recno = uint32_t(v & recMask);
    uint32_t dup = uint32_t((v >> recBits) & dupMask);
    uint32_t trl = uint32_t((v >> (recBits + dupBits)) & trlMask);
    if (dup + trl > keyLength || (i == 0 && dup != 0)) {
      return pageError(at + entryAt, "leaf entry counts do not fit the key length");
    }
    size_t stored = keyLength - dup - trl;
    if (keyEnd < entriesEnd + stored) {
      return pageError(at + entryAt, "leaf key bytes overlap the packed entries");
    }
    keyEnd -= stored;
    char* key = node.keys.data() + i * keyLength;
    if (dup) std::memcpy(key, prev, dup);
    std::memcpy(key + dup, page + keyEnd, stored);
    std::memset(key + dup + stored, fill, trl);
    node.recnos[i] = recno;
    prev = key;
  }
  node.layoutFreeSpace = uint16_t(keyEnd - entriesEnd);
  return node;
}

}  // namespace

Result<Node> decodeNode(const uint8_t* page, uint32_t at, uint64_t fileSize, uint32_t keyLength,
                        uint8_t fill) {
  Node node;
  node.keyLength = keyLength;
  node.attributes = readLE16(page + kNodeAttributesOffset);
  node.left = readLE32(page + kNodeLeftOffset);
  node.right = readLE32(page + kNodeRightOffset);
  if (node.left != kNoPage && !validPageRef(node.left, fileSize)) {
    return pageError(at + kNodeLeftOffset, "left sibling is not a page of the file");
  }
  if (node.right != kNoPage && !validPageRef(node.right, fileSize)) {
    return pageError(at + kNodeRightOffset, "right sibling is not a page of the file");
  }
  if (node.isLeaf()) return decodeLeaf(page, at, fill, std::move(node));
  return decodeInterior(page, at, fileSize, std::move(node));
}

int leafBytesUsed(const Node& leaf, uint8_t fill) {
  int dupTrailBits = bitsFor(leaf.keyLength);
  uint32_t maxRecno = 0;
  size_t keyBytes = 0;
  for (size_t i = 0; i < leaf.count(); ++i) {
    maxRecno = std::max(maxRecno, leaf.recnos[i]);
    uint32_t trl = trailingFillCount(leaf.key(i), fill);
    uint32_t dup =
        i == 0 ? 0 : commonPrefixLength(leaf.key(i - 1), leaf.key(i), leaf.keyLength - trl);
    keyBytes += leaf.keyLength - dup - trl;
  }
  int entrySize = leafEntrySize(maxRecno, dupTrailBits);
  size_t used = keyBytes + size_t(entrySize) * leaf.count();
  return used > kLeafAreaSize ? -1 : int(used);
}

bool encodeLeaf(const Node& leaf, uint8_t fill, PageBytes& page) {
  int used = leafBytesUsed(leaf, fill);
  if (used < 0) return false;
  page.fill(0);
  uint32_t keyLength = leaf.keyLength;
  int dupTrailBits = bitsFor(keyLength);
  uint32_t maxRecno = 0;
  for (uint32_t r : leaf.recnos) maxRecno = std::max(maxRecno, r);
  int entrySize = leafEntrySize(maxRecno, dupTrailBits);
  int recBits = 8 * entrySize - 2 * dupTrailBits;
  if (recBits > 32) {
    // Record numbers are at most 32 bits: the spare bits widen the two counts instead.
    dupTrailBits = (8 * entrySize - 32) / 2;
    recBits = 32;
  }
  writeLE16(&page[kNodeAttributesOffset], uint16_t(leaf.attributes & 0x03));
  writeLE16(&page[kNodeCountOffset], uint16_t(leaf.count()));
  writeLE32(&page[kNodeLeftOffset], leaf.left);
  writeLE32(&page[kNodeRightOffset], leaf.right);
  writeLE16(&page[kLeafFreeSpaceOffset], uint16_t(kLeafAreaSize - used));
  writeLE32(&page[kLeafRecordMaskOffset], uint32_t((uint64_t{1} << recBits) - 1));
  page[kLeafDupMaskOffset] = uint8_t((1u << dupTrailBits) - 1);
  page[kLeafTrailMaskOffset] = uint8_t((1u << dupTrailBits) - 1);
  page[kLeafRecordBitsOffset] = uint8_t(recBits);
  page[kLeafDupBitsOffset] = uint8_t(dupTrailBits);
  page[kLeafTrailBitsOffset] = uint8_t(dupTrailBits);
  page[kLeafEntrySizeOffset] = uint8_t(entrySize);
  size_t keyEnd = kPageSize;
  for (size_t i = 0; i < leaf.count(); ++i) {
    std::string_view key = leaf.key(i);
    uint32_t trl = trailingFillCount(key, fill);
    uint32_t dup = i == 0 ? 0 : commonPrefixLength(leaf.key(i - 1), key, keyLength - trl);
    uint64_t v = uint64_t(leaf.recnos[i]) | (uint64_t(dup) << recBits) |
                 (uint64_t(trl) << (recBits + dupTrailBits));
    size_t entryAt = kLeafAreaOffset + i * entrySize;
    for (int b = 0; b < entrySize; ++b) page[entryAt + b] = uint8_t(v >> (8 * b));
    size_t stored = keyLength - dup - trl;
    keyEnd -= stored;
    std::memcpy(&page[keyEnd], key.data() + dup, stored);
  }
  return true;
}

void encodeInterior(const Node& node, PageBytes& page) {
  page.fill(0);
  writeLE16(&page[kNodeAttributesOffset], uint16_t(node.attributes & kNodeRoot));
  writeLE16(&page[kNodeCountOffset], uint16_t(node.count()));
  writeLE32(&page[kNodeLeftOffset], node.left);
  writeLE32(&page[kNodeRightOffset], node.right);
  size_t entrySize = node.keyLength + 8;
  for (size_t i = 0; i < node.count(); ++i) {
    uint8_t* e = &page[kNodeHeaderSize + i * entrySize];
    std::memcpy(e, node.key(i).data(), node.keyLength);
    writeBE32(e + node.keyLength, node.recnos[i]);
    writeBE32(e + node.keyLength + 4, node.children[i]);
  }
}

bool encodeNode(const Node& node, uint8_t fill, PageBytes& page) {
  if (node.isLeaf()) return encodeLeaf(node, fill, page);
  if (node.count() > interiorCapacity(node.keyLength)) return false;
  encodeInterior(node, page);
  return true;
}

LeafSizer::LeafSizer(uint32_t keyLength, uint8_t fill)
    : m_keyLength(keyLength), m_fill(fill), m_dupTrailBits(bitsFor(keyLength)) {}

bool LeafSizer::tryAdd(std::string_view key, std::string_view prevKey, uint32_t recno) {
  uint32_t trl = trailingFillCount(key, m_fill);
  uint32_t dup = prevKey.empty() ? 0 : commonPrefixLength(prevKey, key, m_keyLength - trl);
  size_t keyBytes = m_keyBytes + (m_keyLength - dup - trl);
  uint32_t maxRecno = std::max(m_maxRecno, recno);
  size_t entrySize = size_t(leafEntrySize(maxRecno, m_dupTrailBits));
  if (keyBytes + entrySize * (m_count + 1) > kLeafAreaSize) return false;
  m_keyBytes = keyBytes;
  m_maxRecno = maxRecno;
  ++m_count;
  return true;
}

void LeafSizer::reset() {
  m_count = 0;
  m_keyBytes = 0;
  m_maxRecno = 0;
}

}  // namespace veldiag::dbf::cdx
