// Which tables the engine opens and which it refuses, with the code of each refusal
// (src/dbf/formats.md, "When a table is refused").
#include <gtest/gtest.h>

#include "base/bytes.h"
#include "dbf/dbf_layout.h"
#include "dbf/engine.h"
#include "dbf/test_tables.h"

namespace veldiag::dbf {
namespace {

using namespace testing;

std::vector<FieldInfo> plainFields() {
  return {fieldOf("NAME", 'C', 10), fieldOf("QTY", 'N', 5), fieldOf("OK", 'L', 1),
          fieldOf("BORN", 'D', 8)};
}

// NAME(10) QTY(5) OK(1) BORN(8): record length 25, header 32 + 4*32 + 1 = 161.
std::string plainTable(bool eofMark = true) {
  return tableBytes(kVersionFoxBase, plainFields(),
                    {"ALPHA        12T20240131", "BETA         -3F        "}, eofMark);
}
constexpr size_t kPlainHeader = 161;
constexpr size_t kPlainRecord = 25;

std::string setLE32(std::string bytes, size_t offset, uint32_t v) {
  writeLE32(reinterpret_cast<uint8_t*>(bytes.data()) + offset, v);
  return bytes;
}
std::string setLE16(std::string bytes, size_t offset, uint16_t v) {
  writeLE16(reinterpret_cast<uint8_t*>(bytes.data()) + offset, v);
  return bytes;
}

TEST(TableOpen, AcceptsWhatFoxProWrites) {
  std::vector<FieldInfo> memoFields = {fieldOf("NAME", 'C', 10), fieldOf("NOTE", 'M', 10)};
  std::vector<FieldInfo> vfpFields = {fieldOf("NAME", 'C', 10), fieldOf("NOTE", 'M', 4),
                                      fieldOf("CNT", 'I', 4)};
  std::string oneRecordMore = plainTable(false) + std::string(kPlainRecord, ' ');
  const struct {
    const char* name;
    std::string dbf;
    bool withMemo;
    uint32_t expectedCount;
  } kCases[] = {
      {"FoxPro 2.x without memo", plainTable(), false, 2},
      {"no end-of-file mark", plainTable(false), false, 2},
      {"one whole record beyond the count", oneRecordMore, false, 2},
      {"empty table", tableBytes(kVersionFoxBase, plainFields(), {}), false, 0},
      {"empty table without end mark", tableBytes(kVersionFoxBase, plainFields(), {}, false), false,
       0},
      {"FoxPro 2.x with memo", tableBytes(kVersionFoxProMemo, memoFields, {"A"}), true, 1},
      {"FoxPro 2.x with the 263-byte area",
       tableBytes(kVersionFoxProMemo, memoFields, {"A"}, true, true), true, 1},
      {"Visual FoxPro", tableBytes(kVersionVisual, vfpFields, {"A"}, true, true), true, 1},
      {"VFP autoincrement version", tableBytes(kVersionVisualAuto, vfpFields, {}, true, true), true,
       0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    writeBytes(dir / "t.dbf", c.dbf);
    if (c.withMemo) writeBytes(dir / "t.fpt", memoBytes(64, {}));
    Engine engine;
    auto table = engine.open(dir / "t.dbf");
    ASSERT_NE(table, nullptr) << engine.lastFailure().toString();
    EXPECT_EQ(table->recCount(), c.expectedCount);
    EXPECT_EQ(engine.errorCode(), kOk);
  }
}

TEST(TableOpen, RefusesDamageWithItsCode) {
  std::vector<FieldInfo> memoFields = {fieldOf("NAME", 'C', 10), fieldOf("NOTE", 'M', 10)};
  std::string base = plainTable();
  std::string noTerminator = withByte(base, kPlainHeader - 1, ' ');
  const struct {
    const char* name;
    std::string dbf;
    int expected;
  } kCases[] = {
      {"empty file", "", kErrHeader},
      {"shorter than the 32-byte header", cut(base, 20), kErrHeader},
      {"cut inside the descriptors", cut(base, 100), kErrHeader},
      {"unknown version", withByte(base, 0, 0x42), kErrVersion},
      {"dBASE version with DBT memo", withByte(base, 0, 0x83), kErrVersion},
      {"no descriptor terminator", noTerminator, kErrFieldDescriptors},
      {"field width zero", withByte(base, 32 + 16, 0), kErrFieldDescriptors},
      {"logical field two wide", withByte(base, 32 + 2 * 32 + 16, 2), kErrFieldDescriptors},
      {"duplicate field name", base.substr(0, 64) + "NAME" + base.substr(68), kErrFieldDescriptors},
      {"header length one too long", setLE16(base, 8, uint16_t(kPlainHeader + 1)),
       kErrHeaderLength},
      {"header length far too small", setLE16(base, 8, 20), kErrHeaderLength},
      {"record length off by one", setLE16(base, 10, uint16_t(kPlainRecord + 1)), kErrRecordLength},
      {"record count beyond the file", setLE32(base, 4, 3), kErrRecordCount},
      {"record count far beyond the file", setLE32(base, 4, 0xFFFFFFFF), kErrRecordCount},
      {"two whole records unaccounted", setLE32(base, 4, 0), kErrRecordCount},
      {"last record cut short", cut(base, kPlainHeader + kPlainRecord + 10), kErrRecordCount},
      {"partial record after the counted ones",
       plainTable(false) + std::string(kPlainRecord / 2, ' '), kErrTruncated},
      {"memo table without its memo file", tableBytes(kVersionFoxProMemo, memoFields, {"A"}),
       kErrMemoMissing},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    writeBytes(dir / "t.dbf", c.dbf);
    Engine engine;
    auto table = engine.open(dir / "t.dbf");
    EXPECT_EQ(table, nullptr);
    EXPECT_EQ(engine.errorCode(), c.expected) << engine.lastFailure().toString();
    EXPECT_FALSE(engine.lastFailure().message().empty());
    EXPECT_EQ(engine.errorCode(), kOk) << "errorCode(0) clears the pending code";
    EXPECT_EQ(readBytes(dir / "t.dbf"), c.dbf) << "a refused table is not changed";
  }
}

TEST(TableOpen, RefusesDamagedMemoFile) {
  std::vector<FieldInfo> memoFields = {fieldOf("NAME", 'C', 10), fieldOf("NOTE", 'M', 10)};
  std::string dbf = tableBytes(kVersionFoxProMemo, memoFields, {"A"});
  std::string goodMemo = memoBytes(64, {"hello"});
  const struct {
    const char* name;
    std::string fpt;
  } kCases[] = {
      {"memo file shorter than its header", cut(goodMemo, 100)},
      {"block size zero", withByte(withByte(goodMemo, 6, 0), 7, 0)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    writeBytes(dir / "t.dbf", dbf);
    writeBytes(dir / "t.fpt", c.fpt);
    Engine engine;
    EXPECT_EQ(engine.open(dir / "t.dbf"), nullptr);
    EXPECT_EQ(engine.errorCode(), kErrMemoDamaged);
  }
}

TEST(TableOpen, MissingFileIsNotFound) {
  TempDir dir;
  Engine engine;
  EXPECT_EQ(engine.open(dir / "none.dbf"), nullptr);
  EXPECT_EQ(engine.errorCode(), kErrNotFound);
}

TEST(TableOpen, FindsMemoFileInAnyCase) {
  std::vector<FieldInfo> memoFields = {fieldOf("NAME", 'C', 10), fieldOf("NOTE", 'M', 10)};
  TempDir dir;
  std::vector<uint32_t> blocks;
  writeBytes(dir / "T.FPT", memoBytes(64, {"upper"}, &blocks));
  writeBytes(dir / "t.dbf",
             tableBytes(kVersionFoxProMemo, memoFields, {"A         " + asciiBlock(blocks[0])}));
  Engine engine;
  auto table = engine.open(dir / "t.dbf");
  ASSERT_NE(table, nullptr) << engine.lastFailure().toString();
  ASSERT_EQ(table->top(), kOk);
  EXPECT_EQ(table->field("note")->memoText(), "upper");
}

}  // namespace
}  // namespace veldiag::dbf
