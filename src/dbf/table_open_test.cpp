// Which tables the engine opens and which it refuses, with the code of each refusal
// (src/dbf/formats.md, "When a table is refused").
#include <gtest/gtest.h>

#include "base/bytes.h"
#include "dbf/dbf_layout.h"
#include "dbf/engine.h"
#include "dbf/table_dump.h"
#include "dbf/table_header.h"
#include "dbf/testing/test_tables.h"
#include "platform/testing/byte_patch.h"
#include "platform/testing/test_env.h"
#include "platform/testing/test_folder.h"

namespace veldiag::dbf {

using platform::testing::cut;
using platform::testing::readBytes;
using platform::testing::systemEnv;
using platform::testing::TestFolder;
using platform::testing::withByte;
using platform::testing::withLE16;
using platform::testing::withLE32;
using platform::testing::writeBytes;
namespace {

using namespace testing;

// Descriptor i of these four starts at byte 32 + 32*i, which is where the withByte patches in the
// refusal cases aim: +11 is the type letter, +16 the width and +18 the flags byte.
std::vector<FieldInfo> plainFields() {
  return {fieldOf("NAME", 'C', 10), fieldOf("QTY", 'N', 5), fieldOf("OK", 'L', 1),
          fieldOf("BORN", 'D', 8)};
}

// NAME(10) QTY(5) OK(1) BORN(8): record length 25, header 32 + 4*32 + 1 = 161.
std::string plainTable(bool eofMark = true) {
  // Each string holds only the 24 field bytes (10+5+1+8); the record length of 25 has one more
  // byte, which the dump shows as the empty deleted column. With eofMark false the file ends right
  // after the second record.
  return tableBytes(kVersionFoxBase, plainFields(),
                    {"ALPHA        12T20240131", "BETA         -3F        "}, eofMark);
}
// 32 + 4*32 + 1: the descriptor terminator is the last header byte, at 160, which the noTerminator
// case overwrites.
constexpr size_t kPlainHeader = 161;
constexpr size_t kPlainRecord = 25;

// Each case is opened from its own folder by a fresh engine. The count expected is the header's
// record count, not one worked out from the file size.
TEST(TableOpen, AcceptsWhatFoxProWrites) {
  std::vector<FieldInfo> memoFields = {fieldOf("NAME", 'C', 10), fieldOf("NOTE", 'M', 10)};
  std::vector<FieldInfo> vfpFields = {fieldOf("NAME", 'C', 10), fieldOf("NOTE", 'M', 4),
                                      fieldOf("CNT", 'I', 4)};
  // A whole blank record past the two counted ones, with no end mark after it. The case expects a
  // count of 2, so the header's count is kept and the extra record is tolerated.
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
    TestFolder dir;
    writeBytes(dir / "t.dbf", c.dbf);
    if (c.withMemo) writeBytes(dir / "t.fpt", memoBytes(64, {}));
    Engine engine(systemEnv());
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
  // Worked sizes for the count cases: plainTable() is 161 + 2*25 + 1 = 212 bytes. A header length
  // of 163 needs 163 + 50 = 213 bytes and a count of 3 needs 161 + 75 = 236, so both give
  // kErrRecordCount. A count of 0 leaves 50 bytes unaccounted, which is refused, unlike the single
  // extra record accepted above. Twelve bytes after the records give kErrTruncated instead.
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
      {"type letter no FoxPro table defines", withByte(base, 32 + 11, 'X'), kErrFieldDescriptors},
      {"type byte zero", withByte(base, 32 + 32 + 11, 0), kErrFieldDescriptors},
      {"dBASE 7 timestamp type", withByte(base, 32 + 11, '@'), kErrFieldDescriptors},
      {"varchar 255 wide", withByte(withByte(base, 32 + 11, 'V'), 32 + 16, 255),
       kErrFieldDescriptors},
      {"header length leaves no room for the counted records",
       withLE16(base, 8, uint16_t(kPlainHeader + 2)), kErrRecordCount},
      {"header length beyond the file", withLE16(base, 8, 4000), kErrHeader},
      {"header length ends before the terminator", withLE16(base, 8, uint16_t(kPlainHeader - 1)),
       kErrFieldDescriptors},
      {"header length far too small", withLE16(base, 8, 20), kErrHeaderLength},
      {"record length off by one", withLE16(base, 10, uint16_t(kPlainRecord + 1)),
       kErrRecordLength},
      {"record count beyond the file", withLE32(base, 4, 3), kErrRecordCount},
      {"record count far beyond the file", withLE32(base, 4, 0xFFFFFFFF), kErrRecordCount},
      {"two whole records unaccounted", withLE32(base, 4, 0), kErrRecordCount},
      {"last record cut short", cut(base, kPlainHeader + kPlainRecord + 10), kErrRecordCount},
      {"partial record after the counted ones",
       plainTable(false) + std::string(kPlainRecord / 2, ' '), kErrTruncated},
      {"memo table without its memo file", tableBytes(kVersionFoxProMemo, memoFields, {"A"}),
       kErrMemoMissing},
  };
  // No memo file is written here, so the memo case can only fail with kErrMemoMissing.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TestFolder dir;
    writeBytes(dir / "t.dbf", c.dbf);
    Engine engine(systemEnv());
    auto table = engine.open(dir / "t.dbf");
    EXPECT_EQ(table, nullptr);
    EXPECT_EQ(engine.errorCode(), c.expected) << engine.lastFailure().toString();
    EXPECT_FALSE(engine.lastFailure().message().empty());
    EXPECT_EQ(engine.errorCode(), kOk) << "errorCode(0) clears the pending code";
    EXPECT_EQ(readBytes(dir / "t.dbf"), c.dbf) << "a refused table is not changed";
  }
}

// Here the memo file exists but is damaged, which gives kErrMemoDamaged rather than
// kErrMemoMissing. The cases are a file cut to 100 bytes and a file with bytes 6 and 7 both
// zeroed.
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
    TestFolder dir;
    writeBytes(dir / "t.dbf", dbf);
    writeBytes(dir / "t.fpt", c.fpt);
    Engine engine(systemEnv());
    EXPECT_EQ(engine.open(dir / "t.dbf"), nullptr);
    EXPECT_EQ(engine.errorCode(), kErrMemoDamaged);
  }
}

// A path that does not exist comes back from the file open as a not-found status, which
// codeForFileError maps to kErrNotFound.
TEST(TableOpen, MissingFileIsNotFound) {
  TestFolder dir;
  Engine engine(systemEnv());
  EXPECT_EQ(engine.open(dir / "none.dbf"), nullptr);
  EXPECT_EQ(engine.errorCode(), kErrNotFound);
}

// The memo file is written with an upper-case name beside a lower-case table, so finding it must
// not depend on case.
TEST(TableOpen, FindsMemoFileInAnyCase) {
  std::vector<FieldInfo> memoFields = {fieldOf("NAME", 'C', 10), fieldOf("NOTE", 'M', 10)};
  TestFolder dir;
  std::vector<uint32_t> blocks;
  writeBytes(dir / "T.FPT", memoBytes(64, {"upper"}, &blocks));
  // The NOTE value is the first block number written as ASCII, after NAME padded to its 10 bytes.
  writeBytes(dir / "t.dbf",
             tableBytes(kVersionFoxProMemo, memoFields, {"A         " + asciiBlock(blocks[0])}));
  Engine engine(systemEnv());
  auto table = engine.open(dir / "t.dbf");
  ASSERT_NE(table, nullptr) << engine.lastFailure().toString();
  ASSERT_EQ(table->top(), kOk);
  // The lower-case "note" still finds the NOTE field.
  EXPECT_EQ(table->field("note")->memoText(), "upper");
}

}  // namespace
}  // namespace veldiag::dbf

namespace veldiag::dbf {
namespace {

using namespace testing;

// The plain table with gap inserted between the descriptor terminator and the first record, and
// the header length that says so.
std::string withGapAfterTerminator(const std::string& gap) {
  // The gap goes in at byte 161, right after the terminator, so the descriptors themselves are
  // unchanged.
  std::string bytes = plainTable();
  bytes.insert(kPlainHeader, gap);
  // The header length grows by the gap, so a one-byte gap gives 162 = 32*4 + 34.
  return withLE16(bytes, 8, uint16_t(kPlainHeader + gap.size()));
}

// Any problems the dump reports are appended to its text, so a comparison against a clean dump
// also fails on them.
std::string dumpOf(Table& table) {
  std::string out;
  auto result = dumpTable(table, [&](std::string_view s) { out += s; });
  for (const auto& p : result.problems) out += "problem: " + p + "\n";
  return out;
}

// Records must be found at the header length even when bytes lie between the terminator and the
// first record. An append must land after the existing records, and both close and re-encoding
// must keep the gap.
TEST(TableOpen, RecordsStartWhereTheHeaderLengthSays) {
  // dBASE III/Clipper-convention writers end the descriptors with 0x0D 0x00: 32n + 34.
  const struct {
    const char* name;
    std::string gap;
  } kCases[] = {
      {"0x0D 0x00 (header 162)", std::string(1, '\0')},
      {"a few bytes", std::string("\0\0\x1A\0\0", 5)},
      {"the 263-byte area in a FoxPro 2.x table", std::string(kBacklinkSize, '\0')},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TestFolder dir;
    std::string dbf = withGapAfterTerminator(c.gap);
    writeBytes(dir / "t.dbf", dbf);
    {
      Engine engine(systemEnv());
      auto table = engine.open(dir / "t.dbf");
      ASSERT_NE(table, nullptr) << engine.lastFailure().toString();
      EXPECT_EQ(table->header().header.headerLength, kPlainHeader + c.gap.size());
      EXPECT_EQ(dumpOf(*table), "deleted,name,qty,ok,born\n,ALPHA,12,T,20240131\n,BETA,-3,F,\n");
      // Appending through the open table makes close write the header back. That is what the
      // length and gap checks after the block compare against.
      ASSERT_EQ(table->appendStart(false), kOk);
      table->blank();
      ASSERT_EQ(table->field("name")->assignText("GAMMA"), kOk);
      ASSERT_EQ(table->append(), kOk);
      ASSERT_EQ(table->close(), kOk);
    }
    // The header keeps its length and the gap; the new record follows the others.
    std::string after = readBytes(dir / "t.dbf");
    size_t header = kPlainHeader + c.gap.size();
    EXPECT_EQ(after.substr(8, 2), dbf.substr(8, 2));
    EXPECT_EQ(after.substr(kPlainHeader, c.gap.size()), c.gap);
    // The third record starts at header + 2*25. Its first byte is the blank deletion flag and NAME
    // starts right after it, so the six bytes read " GAMMA".
    EXPECT_EQ(after.substr(header + 2 * kPlainRecord, 6), " GAMMA");
    // A header rewritten from its decoding keeps the gap too.
    TableHeader decoded;
    ASSERT_TRUE(decodeTableHeader(dbf, &decoded).isOk());
    // Re-encoding the decoded header must give back every byte up to the header length, gap
    // included.
    EXPECT_EQ(encodeTableHeader(decoded), dbf.substr(0, header));
  }
}

// Every version gets the same field list, and the final true argument adds the 263-byte area. A
// t.fpt is written each time because a table with an M field and no memo file is refused.
TEST(TableOpen, EveryTypeLetterOfTheFoxProVersionsOpens) {
  std::vector<FieldInfo> fields = {
      fieldOf("C", 'C', 3),         fieldOf("N", 'N', 5, 2), fieldOf("F", 'F', 6, 1),
      fieldOf("L", 'L', 1),         fieldOf("D", 'D', 8),    fieldOf("M", 'M', 4),
      fieldOf("G", 'G', 4),         fieldOf("P", 'P', 10),   fieldOf("W", 'W', 4),
      fieldOf("I", 'I', 4),         fieldOf("B", 'B', 8, 2), fieldOf("Y", 'Y', 8),
      fieldOf("T", 'T', 8),         fieldOf("V", 'V', 254),  fieldOf("Q", 'Q', 1),
      fieldOf("_NULLFLAGS", '0', 1)};
  for (uint8_t version : {kVersionFoxBase, kVersionFoxProMemo, kVersionVisual, kVersionVisualAuto,
                          kVersionVisualVarchar}) {
    SCOPED_TRACE(version);
    TestFolder dir;
    writeBytes(dir / "t.dbf", tableBytes(version, fields, {}, true, true));
    writeBytes(dir / "t.fpt", memoBytes(64, {}));
    Engine engine(systemEnv());
    auto table = engine.open(dir / "t.dbf");
    ASSERT_NE(table, nullptr) << engine.lastFailure().toString();
    EXPECT_EQ(table->numFields(), int(fields.size()));
    // The lower-case "p" finds the field, and its type letter comes back as 'P'.
    EXPECT_EQ(table->field("p")->type(), 'P');
  }
}

TEST(TableOpen, DescriptorFlagsMeanSomethingOnlyInVisualFoxProTables) {
  // Byte 18 of each descriptor 0x07: reserved in FoxPro 2.x, system+nullable+binary in VFP.
  std::string dbf = plainTable();
  // Descriptor i's flags byte sits at 32 + 32*i + 18, so all four fields get 0x07.
  for (size_t i = 0; i < plainFields().size(); ++i) dbf = withByte(dbf, 32 + 32 * i + 18, 0x07);
  const struct {
    uint8_t version;
    const char* dump;
  } kCases[] = {
      {kVersionFoxBase, "deleted,name,qty,ok,born\n,ALPHA,12,T,20240131\n,BETA,-3,F,\n"},
      {kVersionVisual, "deleted\n\n\n"},
  };
  // The same bytes differ only in the version byte. Under FoxBase the dump shows all four fields.
  // Under Visual FoxPro only the deleted column is left, while both rows still appear as empty
  // lines.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.version);
    TestFolder dir;
    std::string bytes = withByte(dbf, 0, c.version);
    writeBytes(dir / "t.dbf", bytes);
    Engine engine(systemEnv());
    auto table = engine.open(dir / "t.dbf");
    ASSERT_NE(table, nullptr) << engine.lastFailure().toString();
    EXPECT_EQ(dumpOf(*table), c.dump);
    // Whatever the version does with it, the flags byte reads back as stored. Re-encoding then
    // reproduces the 161 header bytes exactly.
    EXPECT_EQ(table->fields()[0].flags, 0x07) << "the stored byte is kept";
    TableHeader decoded;
    ASSERT_TRUE(decodeTableHeader(bytes, &decoded).isOk());
    EXPECT_EQ(encodeTableHeader(decoded), bytes.substr(0, kPlainHeader));
  }
}

// Both NAME fields are kept. Lookup by name and expression parsing take the first one, while the
// dump lists all three fields.
TEST(TableOpen, DuplicateFieldNamesOpenAndTheFirstIsFoundByName) {
  std::vector<FieldInfo> fields = {fieldOf("NAME", 'C', 3), fieldOf("CODE", 'N', 2),
                                   fieldOf("NAME", 'C', 4)};
  TestFolder dir;
  // The record's bytes split 3 + 2 + 4: "abc" for the first NAME, " 7" for CODE and "wxyz" for the
  // second NAME.
  writeBytes(dir / "t.dbf", tableBytes(kVersionFoxBase, fields, {"abc 7wxyz"}));
  Engine engine(systemEnv());
  auto table = engine.open(dir / "t.dbf");
  ASSERT_NE(table, nullptr) << engine.lastFailure().toString();
  ASSERT_EQ(table->top(), kOk);
  // A position of 1 is the first field in descriptor order, so field positions count from 1.
  EXPECT_EQ(table->field("name")->position(), 1);
  EXPECT_EQ(table->field("name")->raw(), "abc");
  EXPECT_EQ(dumpOf(*table), "deleted,name,code,name\n,abc,7,wxyz\n");
  auto key = Expression::parse(table->fields(), "name");
  ASSERT_TRUE(key.isOk());
  // A key length of 3 is the width of the first NAME; the second NAME, 4 wide, would give 4.
  EXPECT_EQ(key->keyLength(), 3) << "an expression names the first";
}

}  // namespace
}  // namespace veldiag::dbf
