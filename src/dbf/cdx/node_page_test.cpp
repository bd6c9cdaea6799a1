// Page codecs against hand-worked pages: the leaf of formats.md §3.10, the tag-of-tags leaf, an
// interior node worked out by hand, and a table of damaged pages that must be refused.
#include "dbf/cdx/node_page.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "platform/testing/byte_patch.h"

namespace veldiag::dbf::cdx {

using platform::testing::withByte;
using platform::testing::withLE32;
namespace {

Node leafOf(uint32_t keyLength, std::vector<std::pair<std::string, uint32_t>> entries,
            uint16_t attributes = kNodeRoot | kNodeLeaf) {
  Node n;
  n.attributes = attributes;
  n.keyLength = keyLength;
  for (auto& [k, r] : entries) {
    n.keys += k;
    n.recnos.push_back(r);
  }
  return n;
}

// The page as formats.md §3.10 shows it at 0xA00.
PageBytes workedExampleLeaf() {
  PageBytes p{};
  const uint8_t head[] = {0x03, 0x00, 0x02, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                          0xFF, 0xFF, 0xDC, 0x01, 0xFF, 0x00, 0x00, 0x00, 0x0F, 0x0F,
                          0x08, 0x04, 0x04, 0x02, 0x02, 0x50, 0x01, 0x52};
  std::memcpy(p.data(), head, sizeof head);
  std::memcpy(p.data() + 0x1F8, "ITHSMALL", 8);
  return p;
}

TEST(NodePage, WorkedExampleLeafByteForByte) {
  Node leaf = leafOf(10, {{"SMALL     ", 2}, {"SMITH     ", 1}});
  PageBytes page;
  ASSERT_TRUE(encodeLeaf(leaf, ' ', page));
  EXPECT_EQ(page, workedExampleLeaf());

  auto decoded = decodeNode(workedExampleLeaf().data(), 0xA00, 0xC00, 10, ' ');
  ASSERT_TRUE(decoded.isOk()) << decoded.status().toString();
  ASSERT_EQ(decoded->count(), 2u);
  EXPECT_EQ(decoded->key(0), "SMALL     ");
  EXPECT_EQ(decoded->key(1), "SMITH     ");
  EXPECT_EQ(decoded->recnos, (std::vector<uint32_t>{2, 1}));
  EXPECT_EQ(decoded->storedFreeSpace, 476);
  EXPECT_TRUE(decoded->isLeaf() && decoded->isRoot());
}

TEST(NodePage, TagOfTagsLeaf) {
  Node leaf = leafOf(10, {{"NAME      ", 0x600}});
  PageBytes page;
  ASSERT_TRUE(encodeLeaf(leaf, ' ', page));
  PageBytes expected{};
  const uint8_t head[] = {0x03, 0x00, 0x01, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                          0xFF, 0xFF, 0xFF, 0xE1, 0x01, 0xFF, 0xFF, 0x00, 0x00,
                          0x0F, 0x0F, 0x10, 0x04, 0x04, 0x03, 0x00, 0x06, 0x60};
  std::memcpy(expected.data(), head, sizeof head);
  std::memcpy(expected.data() + 0x1FC, "NAME", 4);
  EXPECT_EQ(page, expected);
}

TEST(NodePage, InteriorNodeWorkedByHand) {
  // Integer keys (length 4) 5 and 9, children at 0x1000 and 0x1200, root interior.
  Node node;
  node.attributes = kNodeRoot;
  node.keyLength = 4;
  node.keys = std::string("\x80\x00\x00\x05\x80\x00\x00\x09", 8);
  node.recnos = {5, 9};
  node.children = {0x1000, 0x1200};
  PageBytes page;
  encodeInterior(node, page);
  PageBytes expected{};
  const uint8_t bytes[] = {0x01, 0x00, 0x02, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                           0x80, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x10, 0x00,
                           0x80, 0x00, 0x00, 0x09, 0x00, 0x00, 0x00, 0x09, 0x00, 0x00, 0x12, 0x00};
  std::memcpy(expected.data(), bytes, sizeof bytes);
  EXPECT_EQ(page, expected);
  auto decoded = decodeNode(page.data(), 0x1400, 0x1600, 4, 0);
  ASSERT_TRUE(decoded.isOk()) << decoded.status().toString();
  EXPECT_FALSE(decoded->isLeaf());
  EXPECT_EQ(decoded->children, node.children);
  EXPECT_EQ(decoded->recnos, node.recnos);
  EXPECT_EQ(decoded->keys, node.keys);
}

TEST(NodePage, EntrySizeGrowsWithRecordNumbers) {
  static const struct {
    const char* name;
    uint32_t keyLength;
    uint32_t maxRecno;
    int entrySize;
  } kCases[] = {
      {"2 records, integer key", 4, 2, 1},    // recBits 2, dup/trl 3+3
      {"16 records, integer key", 4, 16, 2},  // recBits 10
      {"header offsets in the tag of tags", 10, 0x600, 3},
      {"a million records, C7", 7, 1000000, 4},
      {"top record number, C240", 240, 0xFFFFFFFFu, 6},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(leafEntrySize(c.maxRecno, bitsFor(c.keyLength)), c.entrySize) << c.name;
  }
}

TEST(NodePage, RoundTripOfAFullLeafForEveryFill) {
  for (uint8_t fill : {uint8_t(' '), uint8_t(0)}) {
    Node leaf = leafOf(12, {}, kNodeLeaf);
    leaf.left = 0x1000;
    leaf.right = 0x1400;
    std::string key(12, char(fill));
    for (uint32_t i = 0;; ++i) {
      key[i % 5] = char('A' + (i * 7) % 26);
      Node grown = leaf;
      std::string k = std::string(12, char(fill));
      std::snprintf(k.data(), 13, "K%06u", i * 3);
      k.resize(12);
      for (char& ch : k) {
        if (ch == '\0') ch = char(fill);
      }
      grown.keys += k;
      grown.recnos.push_back(i * 1000 + 1);
      if (leafBytesUsed(grown, fill) < 0) break;
      leaf = grown;
    }
    ASSERT_GT(leaf.count(), 20u);
    PageBytes page;
    ASSERT_TRUE(encodeLeaf(leaf, fill, page));
    auto decoded = decodeNode(page.data(), 0x1200, 0x2000, 12, fill);
    ASSERT_TRUE(decoded.isOk()) << decoded.status().toString();
    EXPECT_EQ(decoded->keys, leaf.keys);
    EXPECT_EQ(decoded->recnos, leaf.recnos);
    EXPECT_EQ(decoded->left, 0x1000u);
    EXPECT_EQ(decoded->right, 0x1400u);
    EXPECT_EQ(decoded->storedFreeSpace, kLeafAreaSize - size_t(leafBytesUsed(leaf, fill)));
  }
}

TEST(NodePage, DamagedPagesAreRefused) {
  PageBytes leaf = workedExampleLeaf();
  Node inner;
  inner.keyLength = 4;
  inner.keys = std::string("\x80\x00\x00\x05", 4);
  inner.recnos = {5};
  inner.children = {0x400};
  PageBytes interior;
  encodeInterior(inner, interior);
  static const struct {
    const char* name;
    PageBytes page;
    uint32_t keyLength;
  } kCases[] = {
      {"leaf count past the page", withByte(leaf, 3, 0x7F), 10},
      {"entry size zero", withByte(leaf, 23, 0), 10},
      {"bit widths not matching the entry size", withByte(leaf, 20, 9), 10},
      {"record bits above 32", withByte(withByte(leaf, 20, 40), 23, 6), 10},
      {"record mask not matching its bits", withByte(leaf, 14, 0x7F), 10},
      {"trailing count larger than the key", withByte(leaf, 25, 0xF0), 10},
      {"first key with a duplicate count", withByte(leaf, 25, 0x51), 10},
      {"key bytes overlapping the entries",
       withByte(withByte(withByte(leaf, 25, 0x00), 27, 0x00), 2, 3), 240},
      {"left sibling not a page", withLE32(leaf, 4, 0x123), 10},
      {"right sibling past the file", withLE32(leaf, 8, 0x10000), 10},
      {"interior count past the page", withByte(interior, 2, 50), 4},
      {"interior child not a page", withLE32(interior, 12 + 4 + 4, 0x11223344), 4},
      {"interior child past the file", withLE32(interior, 12 + 4 + 4, 0x00000100u), 4},
  };
  for (const auto& c : kCases) {
    auto decoded = decodeNode(c.page.data(), 0xA00, 0xC00, c.keyLength, ' ');
    ASSERT_FALSE(decoded.isOk()) << c.name;
    EXPECT_EQ(decoded.status().code(), StatusCode::kCorruption) << c.name;
    EXPECT_NE(decoded.status().message().find("index byte 0x"), std::string::npos) << c.name;
  }
}

TEST(NodePage, LeafThatDoesNotFitIsNotEncoded) {
  Node leaf = leafOf(240, {{std::string(240, 'A'), 1}, {std::string(240, 'B'), 2}}, kNodeLeaf);
  PageBytes page;
  EXPECT_TRUE(encodeLeaf(leaf, ' ', page));
  leaf.keys += std::string(240, 'C');
  leaf.recnos.push_back(3);
  EXPECT_FALSE(encodeLeaf(leaf, ' ', page));
  EXPECT_EQ(leafBytesUsed(leaf, ' '), -1);
}

}  // namespace
}  // namespace veldiag::dbf::cdx
