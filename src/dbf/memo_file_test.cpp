// The memo file: reading checked pointers, replacing in place, appending, and damage reported
// rather than followed (src/dbf/formats.md, "Memo file").
#include "dbf/memo_file.h"

#include <gtest/gtest.h>

#include "base/bytes.h"
#include "dbf/dbf_layout.h"
#include "dbf/engine.h"
#include "dbf/testing/test_tables.h"
#include "platform/testing/byte_patch.h"
#include "platform/testing/test_env.h"
#include "platform/testing/test_folder.h"

namespace veldiag::dbf {

using platform::testing::cut;
using platform::testing::readBytes;
using platform::testing::systemEnv;
using platform::testing::TestFolder;
using platform::testing::writeBytes;
namespace {

using namespace testing;

TEST(MemoFile, ReadsWhatIsThereAndRefusesPointersOutsideIt) {
  std::vector<uint32_t> blocks;
  std::string fpt = memoBytes(64, {"first memo", std::string(100, 'x'), ""}, &blocks);
  // blocks: 8 (1 block), 9 (2 blocks), 11 (1 block); next free 12.
  ASSERT_EQ(blocks, (std::vector<uint32_t>{8, 9, 11}));
  std::string wrongType = fpt;
  writeBE32(reinterpret_cast<uint8_t*>(wrongType.data()) + 8 * 64, 7);
  std::string hugeLength = fpt;
  writeBE32(reinterpret_cast<uint8_t*>(hugeLength.data()) + 8 * 64 + 4, 0x7FFFFFF0);
  const struct {
    const char* what;
    std::string file;
    uint32_t block;
    int expectedCode;
    std::string expectedText;
  } kCases[] = {
      {"first memo", fpt, 8, kOk, "first memo"},
      {"memo over two blocks", fpt, 9, kOk, std::string(100, 'x')},
      {"empty memo with a block", fpt, 11, kOk, ""},
      {"block inside the header", fpt, 3, kErrMemoDamaged, ""},
      {"block 0", fpt, 0, kErrMemoDamaged, ""},
      {"block past the end", fpt, 12, kErrMemoDamaged, ""},
      {"block far past the end", fpt, 0xFFFFFFFF, kErrMemoDamaged, ""},
      {"unknown block type", wrongType, 8, kErrMemoDamaged, ""},
      {"length past the end of the file", hugeLength, 8, kErrMemoDamaged, ""},
      {"file cut inside the memo", cut(fpt, 9 * 64 + 20), 9, kErrMemoDamaged, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    TestFolder dir;
    writeBytes(dir / "m.fpt", c.file);
    MemoFile memo;
    ASSERT_TRUE(MemoFile::open(systemEnv(), dir / "m.fpt", true, &memo).isOk());
    std::string text = "untouched";
    auto st = memo.read(c.block, &text);
    EXPECT_EQ(st.code, c.expectedCode) << st.reason;
    if (c.expectedCode == kOk) {
      EXPECT_EQ(text, c.expectedText);
    }
  }
}

TEST(MemoFile, ReplacesInPlaceWhenItFitsElseAppends) {
  TestFolder dir;
  ASSERT_TRUE(MemoFile::create(systemEnv(), dir / "m.fpt", 64).isOk());
  MemoFile memo;
  ASSERT_TRUE(MemoFile::open(systemEnv(), dir / "m.fpt", false, &memo).isOk());
  EXPECT_EQ(memo.nextFreeBlock(), 8u);
  uint32_t a = 0, b = 0;
  ASSERT_TRUE(memo.write(0, std::string(50, 'a'), kMemoTypeText, &a).isOk());  // 58 bytes: 1 block
  ASSERT_TRUE(memo.write(0, "second", kMemoTypeText, &b).isOk());
  EXPECT_EQ(a, 8u);
  EXPECT_EQ(b, 9u);
  const struct {
    const char* what;
    std::string text;
    uint32_t expectedBlock;
  } kCases[] = {
      {"same size fits its block", std::string(56, 'c'), 8},  // 8 + 56 = 64
      {"shorter fits", "short", 8},
      {"one byte over the block moves to the end", std::string(57, 'd'), 10},
  };
  uint32_t current = a;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    uint32_t block = 0;
    ASSERT_TRUE(memo.write(current, c.text, kMemoTypeText, &block).isOk());
    EXPECT_EQ(block, c.expectedBlock);
    std::string back;
    ASSERT_TRUE(memo.read(block, &back).isOk());
    EXPECT_EQ(back, c.text);
    current = block;
  }
  std::string other;
  ASSERT_TRUE(memo.read(b, &other).isOk());
  EXPECT_EQ(other, "second") << "neighbouring memo untouched";
  std::string bytes = readBytes(dir / "m.fpt");
  EXPECT_EQ(readBE32(reinterpret_cast<const uint8_t*>(bytes.data())), 12u);
  EXPECT_EQ(readBE16(reinterpret_cast<const uint8_t*>(bytes.data()) + 6), 64u);
  EXPECT_EQ(bytes.size(), 12u * 64) << "the last memo is padded to its block";
}

TEST(MemoFile, AppendNeverOverwritesBytesBeyondADamagedNextFree) {
  TestFolder dir;
  std::vector<uint32_t> blocks;
  std::string fpt = memoBytes(64, {"one", "two"}, &blocks);
  writeBE32(reinterpret_cast<uint8_t*>(fpt.data()), 8);  // claims nothing is used
  writeBytes(dir / "m.fpt", fpt);
  MemoFile memo;
  ASSERT_TRUE(MemoFile::open(systemEnv(), dir / "m.fpt", false, &memo).isOk());
  uint32_t block = 0;
  ASSERT_TRUE(memo.write(0, "three", kMemoTypeText, &block).isOk());
  EXPECT_EQ(block, 10u);
  std::string text;
  ASSERT_TRUE(memo.read(blocks[1], &text).isOk());
  EXPECT_EQ(text, "two");
}

TEST(MemoFile, DamagedPointerInATableIsReportedNotFollowed) {
  TestFolder dir;
  std::vector<FieldInfo> fields = {fieldOf("NAME", 'C', 10), fieldOf("NOTE", 'M', 10)};
  std::vector<uint32_t> blocks;
  writeBytes(dir / "t.fpt", memoBytes(64, {"good"}, &blocks));
  writeBytes(dir / "t.dbf",
             tableBytes(kVersionFoxProMemo, fields,
                        {"A         " + asciiBlock(blocks[0]), "B         " + asciiBlock(5000),
                         "C         " + std::string("   12x    ")}));
  Engine engine(systemEnv());
  auto t = engine.open(dir / "t.dbf");
  ASSERT_NE(t, nullptr);
  const struct {
    uint32_t record;
    int expectedCode;
    std::string expectedText;
  } kCases[] = {{1, kOk, "good"}, {2, kErrMemoDamaged, ""}, {3, kErrMemoDamaged, ""}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.record);
    ASSERT_EQ(t->go(c.record), kOk);
    std::string text;
    EXPECT_EQ(t->field("note")->memoRead(&text), c.expectedCode);
    EXPECT_EQ(text, c.expectedText);
    EXPECT_EQ(t->field("note")->memoText(), c.expectedText);
    EXPECT_EQ(engine.errorCode(), c.expectedCode);
  }
}

}  // namespace
}  // namespace veldiag::dbf
