// Record operations of an open table: positioning and its codes, append, delete, recall, pack,
// field assignment and conversion, buffering of changes, memos through fields.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/bytes.h"
#include "dbf/dbf_layout.h"
#include "dbf/engine.h"
#include "dbf/testing/test_tables.h"
#include "platform/testing/test_env.h"
#include "platform/testing/test_folder.h"

namespace veldiag::dbf {

using platform::testing::readBytes;
using platform::testing::systemEnv;
using platform::testing::TestFolder;
using platform::testing::writeBytes;
namespace {

using namespace testing;

TableLayout allTypesLayout(TableLayout::Format format) {
  TableLayout layout;
  layout.format = format;
  layout.fields = {fieldOf("NAME", 'C', 10), fieldOf("QTY", 'N', 5),  fieldOf("PRICE", 'N', 8, 2),
                   fieldOf("OK", 'L', 1),    fieldOf("BORN", 'D', 8), fieldOf("NOTE", 'M', 0)};
  if (format == TableLayout::Format::kVisualFoxPro) {
    layout.fields.push_back(fieldOf("CNT", 'I', 4));
    layout.fields.push_back(fieldOf("DBL", 'B', 8));
    layout.fields.push_back(fieldOf("CUR", 'Y', 8));
    layout.fields.push_back(fieldOf("TS", 'T', 8));
  }
  return layout;
}

// A table with n records whose NAME is R1, R2, ... and QTY the record number.
std::unique_ptr<Table> numberedTable(Engine& engine, const std::filesystem::path& path, int n) {
  TableLayout layout;
  layout.fields = {fieldOf("NAME", 'C', 10), fieldOf("QTY", 'N', 5), fieldOf("NOTE", 'M', 0)};
  auto table = engine.create(path, layout);
  EXPECT_TRUE(table.isOk()) << table.status().toString();
  for (int i = 1; i <= n; ++i) {
    EXPECT_EQ((*table)->appendStart(false), kOk);
    (*table)->blank();
    EXPECT_EQ((*table)->field("name")->assignText("R" + std::to_string(i)), kOk);
    EXPECT_EQ((*table)->field("qty")->assignLong(i), kOk);
    EXPECT_EQ((*table)->append(), kOk);
  }
  return std::move(table).value();
}

TEST(Table, CreatesTablesInBothFormatsAndReadsThemBack) {
  for (auto format : {TableLayout::Format::kFoxPro2, TableLayout::Format::kVisualFoxPro}) {
    bool visual = format == TableLayout::Format::kVisualFoxPro;
    SCOPED_TRACE(visual ? "VFP" : "FoxPro 2.x");
    TestFolder dir;
    Engine engine(systemEnv());
    {
      auto created = engine.create(dir / "t.dbf", allTypesLayout(format));
      ASSERT_TRUE(created.isOk()) << created.status().toString();
      Table& t = **created;
      ASSERT_EQ(t.appendStart(false), kOk);
      t.blank();
      EXPECT_EQ(t.field("name")->assignText("ALPHA"), kOk);
      EXPECT_EQ(t.field("qty")->assignLong(-3), kOk);
      EXPECT_EQ(t.field("price")->assignText("3.5"), kOk);
      EXPECT_EQ(t.field("ok")->assignText("T"), kOk);
      EXPECT_EQ(t.field("born")->assignText("20240131"), kOk);
      EXPECT_EQ(t.field("note")->memoAssign("hello memo"), kOk);
      if (visual) {
        EXPECT_EQ(t.field("cnt")->assignLong(-2), kOk);
        EXPECT_EQ(t.field("dbl")->assignDouble(1.5), kOk);
        EXPECT_EQ(t.field("cur")->assignDouble(12.3456), kOk);
      }
      ASSERT_EQ(t.append(), kOk);
      ASSERT_EQ(t.appendStart(false), kOk);
      t.blank();
      ASSERT_EQ(t.append(), kOk);
      EXPECT_EQ(t.close(), kOk);
    }
    std::string bytes = readBytes(dir / "t.dbf");
    EXPECT_EQ(uint8_t(bytes[0]), visual ? kVersionVisual : kVersionFoxProMemo);
    EXPECT_EQ(readLE32(reinterpret_cast<const uint8_t*>(bytes.data()) + 4), 2u);
    EXPECT_EQ(uint8_t(bytes.back()), kEndOfFile);

    auto t = engine.open(dir / "t.dbf");
    ASSERT_NE(t, nullptr) << engine.lastFailure().toString();
    ASSERT_EQ(t->top(), kOk);
    EXPECT_EQ(t->field("NAME")->raw(), "ALPHA     ");
    EXPECT_EQ(t->field("qty")->raw(), "   -3");
    EXPECT_EQ(t->field("price")->raw(), "    3.50");
    EXPECT_EQ(t->field("ok")->raw(), "T");
    EXPECT_EQ(t->field("born")->raw(), "20240131");
    EXPECT_EQ(t->field("note")->memoText(), "hello memo");
    EXPECT_EQ(t->field("note")->memoLen(), 10u);
    EXPECT_EQ(t->field("note")->len(), visual ? 4 : 10);
    if (visual) {
      EXPECT_EQ(t->field("cnt")->asLong(), -2);
      EXPECT_EQ(t->field("cnt")->raw(), std::string("\xFE\xFF\xFF\xFF", 4));
      EXPECT_EQ(t->field("dbl")->asDouble(), 1.5);
      EXPECT_EQ(t->field("cur")->raw(), std::string("\x40\xE2\x01\x00\x00\x00\x00\x00", 8));
      EXPECT_EQ(t->field("ts")->raw(), std::string(8, '\0'));
    }
    ASSERT_EQ(t->skip(), kOk);
    EXPECT_EQ(t->field("name")->raw(), std::string(10, ' '));
    EXPECT_EQ(t->field("born")->raw(), std::string(8, ' '));
    EXPECT_EQ(t->field("note")->memoText(), "");
    EXPECT_EQ(t->field("note")->raw(), visual ? std::string(4, '\0') : std::string(10, ' '));
  }
}

TEST(Table, PositioningCodes) {
  TestFolder dir;
  Engine engine(systemEnv());
  auto t = numberedTable(engine, dir / "t.dbf", 3);
  struct Step {
    const char* what;
    std::function<int(Table&)> move;
    int expectedCode;
    uint32_t expectedRecNo;
  };
  const Step kSteps[] = {
      {"top", [](Table& x) { return x.top(); }, kOk, 1},
      {"skip back before the first", [](Table& x) { return x.skip(-1); }, kEof, 1},
      {"skip 2", [](Table& x) { return x.skip(2); }, kOk, 3},
      {"skip past the last", [](Table& x) { return x.skip(); }, kEof, 0},
      {"skip again at end of file", [](Table& x) { return x.skip(); }, kEof, 0},
      {"skip back from end of file", [](Table& x) { return x.skip(-1); }, kOk, 3},
      {"bottom", [](Table& x) { return x.bottom(); }, kOk, 3},
      {"go 2", [](Table& x) { return x.go(2); }, kOk, 2},
      {"go 0 does not move", [](Table& x) { return x.go(0); }, kErrRecordNumber, 2},
      {"go past the count does not move", [](Table& x) { return x.go(4); }, kErrRecordNumber, 2},
      {"skip 0 stays", [](Table& x) { return x.skip(0); }, kOk, 2},
  };
  for (const auto& s : kSteps) {
    SCOPED_TRACE(s.what);
    EXPECT_EQ(s.move(*t), s.expectedCode);
    EXPECT_EQ(t->recNo(), s.expectedRecNo);
    if (s.expectedRecNo != 0) {
      EXPECT_EQ(t->field("qty")->asLong(), int32_t(s.expectedRecNo));
    }
  }
  EXPECT_EQ(t->recCount(), 3u);

  auto empty = numberedTable(engine, dir / "e.dbf", 0);
  EXPECT_EQ(empty->top(), kEof);
  EXPECT_EQ(empty->recNo(), 0u);
  EXPECT_EQ(empty->bottom(), kEof);
  EXPECT_EQ(empty->recCount(), 0u);
}

TEST(Table, FieldChangesReachTheFileWhenLeavingTheRecord) {
  TestFolder dir;
  Engine engine(systemEnv());
  auto t = numberedTable(engine, dir / "t.dbf", 2);
  ASSERT_EQ(t->go(1), kOk);
  ASSERT_EQ(t->field("name")->assignText("CHANGED"), kOk);
  Engine other(systemEnv());
  auto reader = other.open(dir / "t.dbf");
  ASSERT_NE(reader, nullptr);
  ASSERT_EQ(reader->go(1), kOk);
  EXPECT_EQ(reader->field("name")->raw(), "R1        ") << "buffered until the record is left";
  ASSERT_EQ(t->skip(), kOk);
  ASSERT_EQ(reader->go(1), kOk);
  EXPECT_EQ(reader->field("name")->raw(), "CHANGED   ");
}

TEST(Table, DeleteRecallAndPack) {
  TestFolder dir;
  Engine engine(systemEnv());
  auto t = numberedTable(engine, dir / "t.dbf", 5);
  for (uint32_t r : {1u, 3u, 4u}) {
    ASSERT_EQ(t->go(r), kOk);
    ASSERT_EQ(t->field("note")->memoAssign("memo of " + std::to_string(r)), kOk);
    ASSERT_EQ(t->deleteRecord(), kOk);
    EXPECT_TRUE(t->isDeleted());
  }
  ASSERT_EQ(t->go(5), kOk);
  ASSERT_EQ(t->field("note")->memoAssign("kept memo"), kOk);
  ASSERT_EQ(t->go(4), kOk);
  ASSERT_EQ(t->recall(), kOk);
  EXPECT_FALSE(t->isDeleted());
  ASSERT_EQ(t->go(1), kOk);
  EXPECT_TRUE(t->isDeleted()) << "the flag reached the file";

  ASSERT_EQ(t->pack(), kOk);
  EXPECT_EQ(t->recCount(), 3u);
  std::vector<std::string> names;
  for (int rc = t->top(); rc == kOk; rc = t->skip()) {
    EXPECT_FALSE(t->isDeleted());
    names.push_back(std::string(t->field("name")->raw().substr(0, 2)));
  }
  EXPECT_EQ(names, (std::vector<std::string>{"R2", "R4", "R5"}));
  ASSERT_EQ(t->go(2), kOk);
  EXPECT_EQ(t->field("note")->memoText(), "memo of 4");
  ASSERT_EQ(t->go(3), kOk);
  EXPECT_EQ(t->field("note")->memoText(), "kept memo");
  EXPECT_EQ(t->close(), kOk);

  std::string bytes = readBytes(dir / "t.dbf");
  uint16_t headerLength = readLE16(reinterpret_cast<const uint8_t*>(bytes.data()) + 8);
  uint16_t recordLength = readLE16(reinterpret_cast<const uint8_t*>(bytes.data()) + 10);
  EXPECT_EQ(bytes.size(), size_t(headerLength) + 3u * recordLength + 1);
  EXPECT_EQ(uint8_t(bytes.back()), kEndOfFile);
  size_t files = 0;
  for (auto& e : std::filesystem::directory_iterator(dir.path())) {
    (void)e;
    ++files;
  }
  EXPECT_EQ(files, 2u) << "no temporary file is left beside the table";
}

TEST(Table, PackRefusedWhileAnotherEngineHasTheTableOpen) {
  TestFolder dir;
  Engine engine(systemEnv());
  auto t = numberedTable(engine, dir / "t.dbf", 2);
  Engine other(systemEnv());
  auto second = other.open(dir / "t.dbf");
  ASSERT_NE(second, nullptr);
  ASSERT_EQ(t->go(1), kOk);
  ASSERT_EQ(t->deleteRecord(), kOk);
  std::string before = (t->flush(), readBytes(dir / "t.dbf"));
  EXPECT_EQ(t->pack(), kErrLock);
  EXPECT_EQ(readBytes(dir / "t.dbf"), before);
  second.reset();
  EXPECT_EQ(t->pack(), kOk);
  EXPECT_EQ(t->recCount(), 1u);
}

TEST(Table, AppendStartCopiesOrDropsMemoEntries) {
  TestFolder dir;
  Engine engine(systemEnv());
  auto t = numberedTable(engine, dir / "t.dbf", 1);
  ASSERT_EQ(t->go(1), kOk);
  ASSERT_EQ(t->field("note")->memoAssign("original"), kOk);
  ASSERT_EQ(t->go(1), kOk);
  for (bool useMemo : {false, true}) {
    SCOPED_TRACE(useMemo ? "with memo entries" : "without memo entries");
    ASSERT_EQ(t->go(1), kOk);
    ASSERT_EQ(t->appendStart(useMemo), kOk);
    ASSERT_EQ(t->append(), kOk);
    EXPECT_EQ(t->field("name")->raw().substr(0, 2), "R1") << "other fields are copied";
    EXPECT_EQ(t->field("note")->memoText(), useMemo ? "original" : "");
  }
  // The copy has blocks of its own: changing it leaves the original alone.
  ASSERT_EQ(t->go(3), kOk);
  ASSERT_EQ(t->field("note")->memoAssign("copy"), kOk);
  ASSERT_EQ(t->go(1), kOk);
  EXPECT_EQ(t->field("note")->memoText(), "original");
}

TEST(Table, FieldAssignmentAndConversion) {
  TestFolder dir;
  Engine engine(systemEnv());
  auto created = engine.create(dir / "t.dbf", allTypesLayout(TableLayout::Format::kVisualFoxPro));
  ASSERT_TRUE(created.isOk());
  Table& t = **created;
  ASSERT_EQ(t.appendStart(false), kOk);
  t.blank();
  struct Case {
    const char* what;
    const char* field;
    std::function<int(Field&)> assign;
    int expectedCode;
    std::string expectedRaw;
  };
  const Case kCases[] = {
      {"text is blank-padded", "name", [](Field& f) { return f.assignText("AB"); }, kOk,
       "AB        "},
      {"text is cut to the width", "name", [](Field& f) { return f.assignText("ABCDEFGHIJKLM"); },
       kOk, "ABCDEFGHIJ"},
      {"leading blanks are kept", "name", [](Field& f) { return f.assignText("  x"); }, kOk,
       "  x       "},
      {"number text is right-aligned", "qty", [](Field& f) { return f.assignText("12"); }, kOk,
       "   12"},
      {"long into N(5)", "qty", [](Field& f) { return f.assignLong(-1234); }, kOk, "-1234"},
      {"long too wide for N(5)", "qty", [](Field& f) { return f.assignLong(123456); }, kOk,
       "*****"},
      {"int into N(5)", "qty", [](Field& f) { return f.assignInt(-7); }, kOk, "   -7"},
      {"decimals are rounded half away from zero", "price",
       [](Field& f) { return f.assignDouble(2.675); }, kOk, "    2.68"},
      {"negative zero", "price", [](Field& f) { return f.assignDouble(-0.001); }, kOk, "    0.00"},
      {"long into I", "cnt", [](Field& f) { return f.assignLong(40000); }, kOk,
       std::string("\x40\x9C\x00\x00", 4)},
      {"text into I", "cnt", [](Field& f) { return f.assignText("-2"); }, kOk,
       std::string("\xFE\xFF\xFF\xFF", 4)},
      {"number into L is T/F", "ok", [](Field& f) { return f.assignLong(1); }, kOk, "T"},
      {"Julian day into D", "born", [](Field& f) { return f.assignLong(2451545); }, kOk,
       "20000101"},
      {"datetime takes no text", "ts", [](Field& f) { return f.assignText("x"); }, kErrFieldType,
       std::string(8, '\0')},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    Field* f = t.field(c.field);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(c.assign(*f), c.expectedCode);
    EXPECT_EQ(f->raw(), c.expectedRaw);
  }
  ASSERT_EQ(t.append(), kOk);
}

TEST(Table, FieldReadsAsNumbers) {
  TestFolder dir;
  Engine engine(systemEnv());
  auto created = engine.create(dir / "t.dbf", allTypesLayout(TableLayout::Format::kVisualFoxPro));
  ASSERT_TRUE(created.isOk());
  Table& t = **created;
  ASSERT_EQ(t.appendStart(false), kOk);
  t.blank();
  const struct {
    const char* field;
    const char* text;
    int32_t expectedLong;
    int16_t expectedInt;
  } kCases[] = {
      {"qty", "40000", 40000, int16_t(-25536)},
      {"qty", "", 0, 0},
      {"qty", "-17", -17, -17},
      {"price", "-3.99", -3, -3},
      {"name", "  12abc", 12, 12},
      {"name", "abc", 0, 0},
      {"cnt", "-2", -2, -2},
      {"born", "20000101", 2451545, int16_t(2451545 & 0xFFFF)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.field) + " = \"" + c.text + "\"");
    ASSERT_EQ(t.field(c.field)->assignText(c.text), kOk);
    EXPECT_EQ(t.field(c.field)->asLong(), c.expectedLong);
    EXPECT_EQ(t.field(c.field)->asInt(), c.expectedInt);
  }
}

TEST(Table, AssignFieldAcrossTypes) {
  TestFolder dir;
  Engine engine(systemEnv());
  auto created = engine.create(dir / "t.dbf", allTypesLayout(TableLayout::Format::kVisualFoxPro));
  ASSERT_TRUE(created.isOk());
  Table& t = **created;
  ASSERT_EQ(t.appendStart(false), kOk);
  t.blank();
  ASSERT_EQ(t.field("qty")->assignLong(40000 % 100000), kOk);
  EXPECT_EQ(t.field("cnt")->assignField(*t.field("qty")), kOk);
  EXPECT_EQ(t.field("cnt")->asLong(), 40000);
  ASSERT_EQ(t.field("note")->memoAssign("a memo longer than ten"), kOk);
  EXPECT_EQ(t.field("name")->assignField(*t.field("note")), kOk);
  EXPECT_EQ(t.field("name")->raw(), "a memo lon");
  EXPECT_EQ(t.field("price")->assignField(*t.field("qty")), kOk);
  EXPECT_EQ(t.field("price")->raw(), "40000.00");
  ASSERT_EQ(t.append(), kOk);
}

TEST(Table, ReadOnlyModeWritesNothing) {
  TestFolder dir;
  {
    Engine engine(systemEnv());
    auto t = numberedTable(engine, dir / "t.dbf", 1);
  }
  std::string before = readBytes(dir / "t.dbf");
  Engine engine(systemEnv());
  engine.setAccessMode(AccessMode::kReadOnly);
  auto t = engine.open(dir / "t.dbf");
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->top(), kOk);
  EXPECT_EQ(t->field("name")->assignText("X"), kErrReadOnly);
  EXPECT_EQ(t->deleteRecord(), kErrReadOnly);
  EXPECT_EQ(t->appendStart(false), kErrReadOnly);
  EXPECT_EQ(t->pack(), kErrReadOnly);
  EXPECT_EQ(t->close(), kOk);
  EXPECT_EQ(readBytes(dir / "t.dbf"), before);
}

TEST(Table, ExclusiveModeKeepsOthersOut) {
  TestFolder dir;
  {
    Engine engine(systemEnv());
    auto t = numberedTable(engine, dir / "t.dbf", 1);
  }
  Engine shared(systemEnv());
  auto first = shared.open(dir / "t.dbf");
  ASSERT_NE(first, nullptr);
  Engine exclusive(systemEnv());
  exclusive.setAccessMode(AccessMode::kExclusive);
  EXPECT_EQ(exclusive.open(dir / "t.dbf"), nullptr) << "refused while another has it open";
  EXPECT_EQ(exclusive.errorCode(), kErrLock);
  first.reset();
  auto alone = exclusive.open(dir / "t.dbf");
  ASSERT_NE(alone, nullptr);
  ASSERT_EQ(alone->appendStart(false), kOk);
  ASSERT_EQ(alone->append(), kOk);
  ASSERT_EQ(alone->top(), kOk);
  ASSERT_EQ(alone->deleteRecord(), kOk);
  EXPECT_EQ(alone->pack(), kOk);
  EXPECT_EQ(alone->recCount(), 1u);
}

TEST(Table, CreateRefusesBadLayoutsAndExistingFiles) {
  TestFolder dir;
  Engine engine(systemEnv());
  const struct {
    const char* what;
    TableLayout layout;
  } kCases[] = {
      {"no fields", TableLayout{}},
      {"name too long",
       TableLayout{TableLayout::Format::kFoxPro2, {fieldOf("ABCDEFGHIJK", 'C', 1)}}},
      {"name with a blank", TableLayout{TableLayout::Format::kFoxPro2, {fieldOf("A B", 'C', 1)}}},
      {"C wider than 254", TableLayout{TableLayout::Format::kFoxPro2, {fieldOf("A", 'C', 255)}}},
      {"N with too many decimals",
       TableLayout{TableLayout::Format::kFoxPro2, {fieldOf("A", 'N', 4, 3)}}},
      {"I in a FoxPro 2.x table",
       TableLayout{TableLayout::Format::kFoxPro2, {fieldOf("A", 'I', 4)}}},
      {"duplicate names",
       TableLayout{TableLayout::Format::kFoxPro2, {fieldOf("A", 'C', 1), fieldOf("a", 'C', 2)}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    auto r = engine.create(dir / "bad.dbf", c.layout);
    EXPECT_FALSE(r.isOk());
    EXPECT_FALSE(std::filesystem::exists(dir / "bad.dbf"));
  }
  auto made = engine.create(dir / "new.dbf", allTypesLayout(TableLayout::Format::kFoxPro2));
  ASSERT_TRUE(made.isOk());
  mode_t mask = ::umask(0);
  ::umask(mask);
  for (const char* name : {"new.dbf", "new.fpt"}) {
    auto perms = std::filesystem::status(dir / name).permissions();
    EXPECT_EQ(unsigned(perms) & 0777u, 0666u & ~unsigned(mask)) << name << " has the usual mode";
  }
  writeBytes(dir / "there.dbf", "keep");
  auto r = engine.create(dir / "there.dbf", allTypesLayout(TableLayout::Format::kFoxPro2));
  EXPECT_FALSE(r.isOk());
  EXPECT_EQ(readBytes(dir / "there.dbf"), "keep");
}

}  // namespace
}  // namespace veldiag::dbf

namespace veldiag::dbf {
namespace {

using namespace testing;

TEST(Table, WorksUpToTheTwoGigabyteLimit) {
  // A sparse table whose last record ends just below 2 GB: positioning there works, and an
  // append that would cross the limit is refused without touching the file.
  TestFolder dir;
  std::vector<FieldInfo> fields;
  for (int i = 0; i < 15; ++i) fields.push_back(fieldOf("F" + std::to_string(i), 'C', 254));
  std::string header = tableBytes(kVersionFoxBase, fields, {}, false);
  uint32_t recordLength = 1 + 15 * 254;
  uint32_t count = uint32_t((kMaxFileSize - header.size() - 1) / recordLength);
  writeLE32(reinterpret_cast<uint8_t*>(header.data()) + 4, count);
  writeBytes(dir / "big.dbf", header);
  std::filesystem::resize_file(dir / "big.dbf", header.size() + uint64_t(count) * recordLength);
  Engine engine(systemEnv());
  auto t = engine.open(dir / "big.dbf");
  ASSERT_NE(t, nullptr) << engine.lastFailure().toString();
  EXPECT_EQ(t->recCount(), count);
  ASSERT_EQ(t->go(count), kOk);
  EXPECT_EQ(t->recNo(), count);
  ASSERT_EQ(t->field("f3")->assignText("near the end"), kOk);
  ASSERT_EQ(t->go(1), kOk);
  ASSERT_EQ(t->go(count), kOk);
  EXPECT_EQ(t->field("f3")->raw().substr(0, 12), "near the end");
  ASSERT_EQ(t->bottom(), kOk);
  EXPECT_EQ(t->skip(), kEof);
  ASSERT_EQ(t->appendStart(false), kOk);
  EXPECT_EQ(t->append(), kErrTooLarge);
  EXPECT_EQ(t->recCount(), count);
  EXPECT_EQ(t->top(), kOk) << "the failed append does not block later moves";
  EXPECT_EQ(t->close(), kOk);
}

}  // namespace
}  // namespace veldiag::dbf
