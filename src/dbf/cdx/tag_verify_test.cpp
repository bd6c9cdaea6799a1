// The structural check: every file we write passes, and each planted fault is reported (one byte
// changed, the file cut, a sibling or child cycle, ...). The same damaged files are also walked
// and seeked to show that no damage makes a walk hang or read outside the file.
#include <gtest/gtest.h>

#include <functional>

#include "base/bytes.h"
#include "dbf/cdx/cdx_file.h"
#include "dbf/cdx/index_builder.h"
#include "dbf/cdx/key_encoding.h"
#include "dbf/cdx/node_page.h"
#include "dbf/cdx/tag_cursor.h"
#include "platform/testing/byte_patch.h"
#include "platform/testing/test_env.h"
#include "platform/testing/test_folder.h"

namespace veldiag::dbf::cdx {

using platform::testing::cut;
using platform::testing::readBytes;
using platform::testing::systemEnv;
using platform::testing::TestFolder;
using platform::testing::withBE32;
using platform::testing::withByte;
using platform::testing::withLE32;
using platform::testing::writeBytes;
namespace {

constexpr uint16_t kKeyLength = 100;  // four entries per interior page
constexpr uint32_t kRecords = 400;

// Distinct keys of 60 characters that share little, so pages hold few and the tree grows deep.
std::string keyOf(uint32_t r) {
  std::string digits = std::to_string(10000 + r * 7 % 997);
  std::string text;
  while (text.size() < 60) text += digits + char('a' + text.size() % 26);
  return encodeCharacter(text.substr(0, 60), kKeyLength);
}

// A file with one unique tag at least three levels deep, and where its pages are.
struct Sample {
  std::string bytes;
  uint32_t header = 0;
  uint32_t root = 0;
  uint32_t interior = 0;  // first child of the root
  uint32_t leaf1 = 0;     // leftmost leaf
  uint32_t leaf2 = 0;     // its right sibling
};

Sample makeSample(const TestFolder& dir) {
  TagDescription description;
  description.name = "NAME";
  description.keyExpression = "name";
  description.keyLength = kKeyLength;
  description.uniqueCode = 25;
  auto builder = IndexBuilder::create(systemEnv(), {description});
  for (uint32_t r = 1; r <= kRecords; ++r) EXPECT_TRUE(builder->add(0, keyOf(r), r).isOk());
  std::string path = (dir / "sample.cdx").string();
  EXPECT_TRUE(builder->write(path).isOk());
  Sample s;
  s.bytes = readBytes(path);
  auto page = [&](uint32_t at) {
    auto n = decodeNode(reinterpret_cast<const uint8_t*>(s.bytes.data()) + at, at, s.bytes.size(),
                        kKeyLength, ' ');
    EXPECT_TRUE(n.isOk());
    return *n;
  };
  s.header = 0x600;
  s.root = readLE32(reinterpret_cast<const uint8_t*>(s.bytes.data()) + s.header);
  Node root = page(s.root);
  EXPECT_FALSE(root.isLeaf());
  s.interior = root.children[0];
  Node interior = page(s.interior);
  EXPECT_FALSE(interior.isLeaf());
  uint32_t down = interior.children[0];
  while (!page(down).isLeaf()) down = page(down).children[0];
  s.leaf1 = down;
  s.leaf2 = page(s.leaf1).right;
  return s;
}

TEST(TagVerify, FilesWeWritePass) {
  TestFolder dir;
  Sample s = makeSample(dir);
  std::string path = (dir / "sample.cdx").string();
  auto cdx = CdxFile::open(systemEnv(), path);
  ASSERT_TRUE(cdx.isOk());
  EXPECT_EQ((*cdx)->verifyTag(0, VerifyExpectations{kRecords, kRecords}),
            std::vector<std::string>{});
  EXPECT_EQ((*cdx)->verifyFile(), std::vector<std::string>{});
}

TEST(TagVerify, PlantedFaultsAreReported) {
  TestFolder dir;
  const Sample s = makeSample(dir);
  const std::string& b = s.bytes;
  const size_t firstKeyAt = s.leaf1 + kPageSize - 60;  // the first key's 60 stored bytes
  struct Case {
    const char* name;
    std::string bytes;
    const char* fault;  // part of the expected fault text
    VerifyExpectations expect;
  };
  const Case kCases[] = {
      {"key byte changed in a leaf", withByte(b, firstKeyAt + 1, '~'), "out of order", {}},
      {"interior key changed",
       withByte(b, s.interior + 12 + 5, '~'),
       "differs from the last key",
       {}},
      {"interior record number changed",
       withBE32(b, s.interior + 12 + kKeyLength, 999999),
       "differs from the last key",
       {}},
      {"leaf points right at itself",
       withLE32(b, s.leaf1 + 8, s.leaf1),
       "sibling chain broken",
       {}},
      {"sibling cycle", withLE32(b, s.leaf2 + 8, s.leaf1), "sibling chain broken", {}},
      {"left link broken", withLE32(b, s.leaf2 + 4, kNoPage), "sibling chain broken", {}},
      {"child points back at the root",
       withBE32(b, s.interior + 12 + kKeyLength + 4, s.root),
       "reached twice",
       {}},
      {"child pointer cycle through itself",
       withBE32(b, s.interior + 12 + kKeyLength + 4, s.interior),
       "reached twice",
       {}},
      {"child offset not a page",
       withBE32(b, s.interior + 12 + kKeyLength + 4, 0x1234),
       "not a page of the file",
       {}},
      {"leaf free space wrong", withByte(b, s.leaf1 + 12, 0x77), "free space", {}},
      {"leaf count raised", withByte(b, s.leaf1 + 2, 0xFF), "index byte", {}},
      {"leaf bit widths", withByte(b, s.leaf1 + 21, 3), "bit widths", {}},
      {"file cut after the header",
       cut(b, s.header + kHeaderSize + kPageSize),
       "not a page of the file",
       {}},
      {"record number beyond the table", b, "not a record of the table",
       VerifyExpectations{std::nullopt, kRecords - 1}},
      {"key count differs", b, "keys, expected", VerifyExpectations{1, std::nullopt}},
      {"root made a leaf", withByte(b, s.root, 3), "", {}},
      {"leaf made interior", withByte(b, s.leaf2, 0), "", {}},
  };
  for (const Case& c : kCases) {
    std::string path = (dir / "damaged.cdx").string();
    writeBytes(path, c.bytes);
    auto cdx = CdxFile::open(systemEnv(), path, {OpenMode::kReadOnly});
    if (!cdx.isOk()) {
      // Damage the directory or a header shows is already refused on opening.
      EXPECT_EQ(cdx.status().code(), StatusCode::kCorruption) << c.name;
      EXPECT_NE(cdx.status().message().find(c.fault), std::string::npos) << c.name;
      continue;
    }
    auto faults = (*cdx)->verifyTag(0, c.expect);
    ASSERT_FALSE(faults.empty()) << c.name;
    bool named = false;
    for (const auto& f : faults) named = named || f.find(c.fault) != std::string::npos;
    EXPECT_TRUE(named) << c.name << ": first fault was " << faults.front();
    EXPECT_FALSE(faults.front().starts_with("tag ")) << c.name << ": the caller names the tag";
    EXPECT_FALSE((*cdx)->verifyFile().empty() && c.expect.keyCount == std::nullopt &&
                 c.expect.recordCount == std::nullopt)
        << c.name;
    // Walking and seeking end, with or without an error, in bounded steps.
    for (bool forward : {true, false}) {
      TagCursor cursor(**cdx, 0);
      Status st = forward ? cursor.top() : cursor.bottom();
      size_t steps = 0;
      while (st.isOk() && cursor.isOnEntry()) {
        ASSERT_LT(++steps, 4 * kRecords) << c.name;
        st = forward ? cursor.next() : cursor.prev();
      }
    }
    TagCursor cursor(**cdx, 0);
    for (uint32_t r = 1; r <= kRecords; r += 37) (void)cursor.seek(keyOf(r));  // any outcome
  }
}

}  // namespace
}  // namespace veldiag::dbf::cdx
