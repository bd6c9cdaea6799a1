// A table with its production index: opening rules, tag lookup by name, navigation and seek in
// tag order, upkeep on append / change / delete / recall / pack checked against a sorted model,
// reindex, and the verdict of the whole-table check on sound and damaged indexes.
#include "dbf/production_index.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <random>
#include <set>

#include "dbf/cdx/tag_cursor.h"
#include "dbf/engine.h"
#include "dbf/table_verify.h"
#include "dbf/testing/table_expect.h"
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
using platform::testing::writeBytes;
namespace {

using namespace testing;

// Eight tags over five fields, one per kind the tests below exercise: one per key type (character,
// numeric, date, logical), a descending UPPER() key, a unique tag (25), a compound key with a FOR,
// and a candidate tag (15) whose 15-character name is stored as its first ten characters,
// "VERYLONGTA".
TableLayout indexedLayout() {
  TableLayout layout;
  layout.fields = {fieldOf("NAME", 'C', 8), fieldOf("QTY", 'N', 6, 1), fieldOf("BORN", 'D', 8),
                   fieldOf("OK", 'L', 1), fieldOf("NOTE", 'M', 0)};
  layout.tags = {
      {"NAME", "name", "", 0, false},
      {"QTY", "qty", "", 0, false},
      {"BORN", "born", "", 0, false},
      {"OK", "ok", "", 0, false},
      {"NAMEDESC", "UPPER(name)", "", 0, true},
      {"NAMEUNIQ", "name", "", 25, false},
      {"OKONLY", "name+STR(qty,6,1)", "ok", 0, false},
      {"VERYLONGTAGNAME", "name", "", 15, false},
  };
  return layout;
}

struct Row {
  std::string name;
  double qty;
  std::string born;  // YYYYMMDD
  bool ok;
};

// Adds one record with NAME, QTY, BORN and OK set, leaving NOTE blank. An ASSERT failing here
// returns only from this helper, so the calling test goes on with the rows added so far.
void appendRow(Table& t, const Row& r) {
  ASSERT_EQ(t.appendStart(false), kOk);
  t.blank();
  ASSERT_EQ(t.field("name")->assignText(r.name), kOk);
  ASSERT_EQ(t.field("qty")->assignDouble(r.qty), kOk);
  ASSERT_EQ(t.field("born")->assignText(r.born), kOk);
  ASSERT_EQ(t.field("ok")->assignText(r.ok ? "T" : "F"), kOk);
  ASSERT_EQ(t.append(), kOk);
}

// Records 1 to 6 in this order. The data holds a repeated name (APPLE at 2 and 4), a repeated
// quantity (3 at 1 and 3), a repeated date (1 and 6), an empty date (3), a negative number (2) and
// a lower-case name (6). These drive every expected order below.
const std::vector<Row> kRows = {
    {"PEAR", 3, "20240105", true},
    {"APPLE", -1.5, "19991231", false},
    {"FIG", 3, "", true},
    {"APPLE", 12, "20240101", true},
    {"BANANA", 0, "20000229", false},
    {"cherry", 7.5, "20240105", true},
};

TEST(ProductionIndex, NavigatesEveryTagInKeyOrderBothWays) {
  TestFolder dir;
  Engine engine(systemEnv());
  auto created = engine.create(dir / "t.dbf", indexedLayout());
  ASSERT_TRUE(created.isOk()) << created.status().toString();
  Table& t = **created;
  for (const auto& r : kRows) appendRow(t, r);

  struct Case {
    const char* tag;
    std::vector<uint32_t> order;
  };
  // Worked from kRows, e.g. QTY: -1.5(2), 0(5), 3(1), 3(3), 7.5(6), 12(4). In NAMEDESC, UPPER
  // turns "cherry" into CHERRY, which falls between FIG and BANANA. In NAMEUNIQ the first APPLE,
  // record 2, is kept. In OKONLY, records 2 and 5 (OK false) are left out.
  const Case cases[] = {
      {"name", {2, 4, 5, 3, 1, 6}},      // byte order: upper case before lower case
      {"QTY", {2, 5, 1, 3, 6, 4}},       // numbers, negative first, ties by record number
      {"born", {3, 2, 5, 4, 1, 6}},      // the empty date first
      {"ok", {2, 5, 1, 3, 4, 6}},        // F before T
      {"namedesc", {1, 3, 6, 5, 4, 2}},  // descending: equal keys in falling record order
      {"nameuniq", {2, 5, 3, 1, 6}},     // one record per distinct key
      {"okonly", {4, 3, 1, 6}},          // only the records the FOR admits
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag);
    Tag* tag = t.tag(c.tag);
    ASSERT_NE(tag, nullptr);
    ASSERT_EQ(t.tagSelect(tag), kOk);
    // walkOrder(t, true) must give the same list as the forward walk, so the backward order has to
    // be the exact mirror, ties included.
    EXPECT_EQ(walkOrder(t), c.order);
    EXPECT_EQ(walkOrder(t, true), c.order);
  }
  expectSound(t);
}

TEST(ProductionIndex, SkipsPastTheEndsAsRecordOrderDoes) {
  TestFolder dir;
  Engine engine(systemEnv());
  auto created = engine.create(dir / "t.dbf", indexedLayout());
  ASSERT_TRUE(created.isOk());
  Table& t = **created;
  for (const auto& r : kRows) appendRow(t, r);
  ASSERT_EQ(t.tagSelect(t.tag("name")), kOk);
  // In NAME order the records run 2, 4, 5, 3, 1, 6, so top lands on record 2.
  ASSERT_EQ(t.top(), kOk);
  EXPECT_EQ(t.skip(-1), kEof);  // stays on the first record in tag order
  EXPECT_EQ(t.recNo(), 2u);
  // Three steps from record 2 go 2→4→5→3.
  EXPECT_EQ(t.skip(3), kOk);
  EXPECT_EQ(t.recNo(), 3u);
  // Skipping beyond the last key gives kEof and leaves the table at end of file, where recNo() is
  // 0.
  EXPECT_EQ(t.skip(10), kEof);
  EXPECT_EQ(t.recNo(), 0u);
  EXPECT_EQ(t.skip(-1), kOk);  // from end of file back onto the last record
  EXPECT_EQ(t.recNo(), 6u);
  // go() moves by record number; the next skip continues in tag order from there.
  ASSERT_EQ(t.go(5), kOk);
  EXPECT_EQ(t.skip(1), kOk);
  EXPECT_EQ(t.recNo(), 3u);
}

TEST(ProductionIndex, SeeksExactLeadingAndMissingKeys) {
  TestFolder dir;
  Engine engine(systemEnv());
  auto created = engine.create(dir / "t.dbf", indexedLayout());
  ASSERT_TRUE(created.isOk());
  Table& t = **created;
  for (const auto& r : kRows) appendRow(t, r);
  struct Case {
    const char* tag;
    const char* key;
    int code;
    uint32_t recno;
  };
  // A seek finds the first record of equal keys (APPLE gives 2, not 4; qty 3 gives 1). "C" gives
  // kAfter on FIG, because no upper-case C key exists and lower-case "cherry" sorts after "zzz"'s
  // predecessors only in byte order. "APPLE     LONGER" still finds APPLE: its first eight
  // characters equal the padded key. In NAMEDESC, "D" lands after FIG, on CHERRY. In OKONLY,
  // BANANA is not admitted, so its seek lands on FIG, the next admitted key.
  const Case cases[] = {
      {"name", "APPLE", kOk, 2},
      {"name", "APP", kOk, 2},
      {"name", "B", kOk, 5},
      {"name", "C", kAfter, 3},
      {"name", "zzz", kEof, 0},
      {"name", "FIG     ", kOk, 3},
      {"name", "APPLE     LONGER", kOk, 2},
      {"qty", "3", kOk, 1},
      {"qty", "-1.5", kOk, 2},
      {"qty", "4", kAfter, 6},
      {"qty", "100", kEof, 0},
      {"born", "20240105", kOk, 1},
      {"born", "", kOk, 3},
      {"born", "20240102", kAfter, 1},
      {"ok", "T", kOk, 1},
      {"ok", "F", kOk, 2},
      {"namedesc", "CHERRY", kOk, 6},
      {"namedesc", "C", kOk, 6},
      {"namedesc", "D", kAfter, 6},
      {"okonly", "FIG", kOk, 3},
      {"okonly", "BANANA", kAfter, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.tag) + " " + c.key);
    ASSERT_EQ(t.tagSelect(t.tag(c.tag)), kOk);
    EXPECT_EQ(t.seek(c.key), c.code);
    EXPECT_EQ(t.recNo(), c.recno);
  }
  ASSERT_EQ(t.tagSelect(t.tag("qty")), kOk);
  // "x1" cannot be made into a numeric key, so the seek fails at key building rather than in the
  // index.
  EXPECT_EQ(t.seek("x1"), kErrExpression);
  // With no tag selected there is no order to seek in, and the seek gives kErrNoRecord.
  ASSERT_EQ(t.tagSelect(nullptr), kOk);
  EXPECT_EQ(t.seek("APPLE"), kErrNoRecord);
}

TEST(ProductionIndex, FindsTagsByNameWithoutCaseAndOnTheFirstTenCharacters) {
  TestFolder dir;
  Engine engine(systemEnv());
  auto created = engine.create(dir / "t.dbf", indexedLayout());
  ASSERT_TRUE(created.isOk());
  Table& t = **created;
  struct Case {
    const char* name;
    bool found;
  };
  // Names match without regard to case and on at most ten characters. Any name whose first ten
  // characters are VERYLONGTA matches, including "VERYLONGTAGX". The shorter "VERYLONGT" and "nam"
  // are not prefix matches and fail, as does the empty name.
  const Case cases[] = {
      {"name", true},         {"NaMe", true},       {"VERYLONGTA", true}, {"verylongtagname", true},
      {"VERYLONGTAGX", true}, {"VERYLONGT", false}, {"nam", false},       {"", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(t.tag(c.name) != nullptr, c.found);
  }
  EXPECT_EQ(t.tags().size(), 8u);
  // A missing name is an error only when the engine is told so.
  (void)engine.errorCode();
  engine.setErrTagName(false);
  EXPECT_EQ(t.tag("nope"), nullptr);
  EXPECT_EQ(engine.errorCode(), kOk);
  engine.setErrTagName(true);
  EXPECT_EQ(t.tag("nope"), nullptr);
  EXPECT_EQ(engine.errorCode(), kErrIndexMissing);
}

// The table is built and filled in an inner scope with its own engine. The checks then run with a
// fresh engine that opens the files from disk.
TEST(ProductionIndex, OpensWithTheTableOnlyWhenAutomaticOpeningIsOn) {
  TestFolder dir;
  {
    Engine engine(systemEnv());
    auto created = engine.create(dir / "t.dbf", indexedLayout());
    ASSERT_TRUE(created.isOk());
    for (const auto& r : kRows) appendRow(**created, r);
  }
  Engine engine(systemEnv());
  {
    auto t = engine.open(dir / "t.dbf");
    ASSERT_NE(t, nullptr);
    ASSERT_NE(t->tag("name"), nullptr);
    ASSERT_EQ(t->tagSelect(t->tag("name")), kOk);
    EXPECT_EQ(walkOrder(*t), (std::vector<uint32_t>{2, 4, 5, 3, 1, 6}));
    expectSound(*t);
  }
  // With automatic opening off, the table opens with no tags at all, not with tags that cannot be
  // used.
  engine.setAutoOpen(false);
  {
    auto t = engine.open(dir / "t.dbf");
    ASSERT_NE(t, nullptr);
    engine.setErrTagName(false);
    EXPECT_EQ(t->tag("name"), nullptr);
    EXPECT_TRUE(t->tags().empty());
  }
  // A missing file stays unnoticed when the index is not opened.
  std::filesystem::rename(dir / "t.cdx", dir / "saved.cdx");
  // Compare RefusesATableWhoseIndexIsMissingOrDamaged: there the same missing file makes open
  // fail, because automatic opening is on.
  EXPECT_NE(engine.open(dir / "t.dbf"), nullptr);
}

TEST(ProductionIndex, FindsTheIndexFileInAnyLetterCase) {
  static const struct {
    const char* name;
    std::vector<std::string> files;  // beside the table
    const char* table;
    const char* expected;
  } kCases[] = {
      {"lower case", {"t.cdx"}, "t.dbf", "t.cdx"},
      {"upper case beside a lower-case table", {"t.CDX"}, "t.dbf", "t.CDX"},
      {"mixed case, found by listing", {"t.Cdx"}, "t.dbf", "t.Cdx"},
      {"both: the table's case first", {"t.cdx", "t.CDX"}, "t.DBF", "t.CDX"},
      {"both, lower-case table", {"t.cdx", "t.CDX"}, "t.dbf", "t.cdx"},
      {"none: the table's case", {}, "t.DBF", "t.CDX"},
  };
  // Each case gets its own folder, so files from one case cannot steer the lookup of another. Only
  // the table's name is passed; pathFor finds the file itself.
  for (const auto& c : kCases) {
    TestFolder dir;
    for (const std::string& file : c.files) std::ofstream(dir / file) << "x";
    EXPECT_EQ(ProductionIndex::pathFor(systemEnv(), dir / c.table), dir / c.expected) << c.name;
  }
}

TEST(ProductionIndex, RefusesATableWhoseIndexIsMissingOrDamaged) {
  TestFolder dir;
  {
    Engine engine(systemEnv());
    auto created = engine.create(dir / "t.dbf", indexedLayout());
    ASSERT_TRUE(created.isOk());
    for (const auto& r : kRows) appendRow(**created, r);
  }
  std::string good = readBytes(dir / "t.cdx");
  struct Case {
    const char* what;
    bool remove;
    std::string bytes;
    int code;
  };
  // The case names say which part of the file each byte change spoils. Each case must fail open
  // with the matching code and with an error message naming t.cdx.
  const Case cases[] = {
      {"missing", true, "", kErrIndexMissing},
      {"empty", false, "", kErrIndexDamaged},
      {"cut inside the header", false, cut(good, 300), kErrIndexDamaged},
      {"root offset garbage", false, withByte(withByte(good, 0, 0x7F), 3, 0x7F), kErrIndexDamaged},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.remove) {
      std::filesystem::remove(dir / "t.cdx");
    } else {
      writeBytes(dir / "t.cdx", c.bytes);
    }
    Engine engine(systemEnv());
    EXPECT_EQ(engine.open(dir / "t.dbf"), nullptr);
    EXPECT_EQ(engine.errorCode(), c.code);
    EXPECT_NE(engine.lastFailure().message().find("t.cdx"), std::string::npos)
        << engine.lastFailure().message();
    // The good index is put back after each case, so every case starts from the same sound file.
    writeBytes(dir / "t.cdx", good);
  }
}

// Six rounds of random appends and edits, with a pack on odd rounds, then a reindex. After each
// stage every tag is checked against the records.
TEST(ProductionIndex, KeepsEveryTagRightThroughChangesDeletesPacksAndReindex) {
  TestFolder dir;
  Engine engine(systemEnv());
  engine.setAccessMode(AccessMode::kExclusive);
  auto created = engine.create(dir / "t.dbf", indexedLayout());
  ASSERT_TRUE(created.isOk());
  Table& t = **created;
  // A fixed seed makes every run replay the same edits, so a failure can be reproduced.
  std::mt19937 rng(7);
  const char* names[] = {"ANT", "BEE", "CAT", "DOG", "EEL", "fox", "GNU"};
  // Quantities fall in -10 to 9.5 in steps of a half. One row in five, on average, gets an empty
  // date. The lower-case "fox" sorts after every upper-case name.
  auto randomRow = [&] {
    return Row{names[rng() % 7], double(int(rng() % 40) - 20) / 2, rng() % 5 ? "20240101" : "",
               rng() % 2 == 0};
  };
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    for (int i = 0; i < 120; ++i) appendRow(t, randomRow());
    uint32_t n = t.recCount();
    // Record numbers are drawn from 1 to the count taken after this round's appends.
    for (int i = 0; i < 60; ++i) {
      ASSERT_EQ(t.go(1 + rng() % n), kOk);
      switch (rng() % 4) {
        case 0:
          ASSERT_EQ(t.field("name")->assignText(names[rng() % 7]), kOk);
          break;
        // Changing OK moves the record into or out of OKONLY's FOR, and QTY changes OKONLY's key
        // too.
        case 1:
          ASSERT_EQ(t.field("qty")->assignDouble(double(rng() % 100)), kOk);
          ASSERT_EQ(t.field("ok")->assignText(rng() % 2 ? "T" : "F"), kOk);
          break;
        case 2:
          ASSERT_EQ(t.deleteRecord(), kOk);
          break;
        default:
          ASSERT_EQ(t.recall(), kOk);
      }
    }
    ASSERT_EQ(t.flush(), kOk);
    expectSound(t);
    // Deleted records keep their keys.
    ASSERT_EQ(t.tagSelect(t.tag("name")), kOk);
    // The NAME tag has no FOR, so it holds one key per record, deleted ones included. Its walk
    // must therefore visit exactly recCount() records.
    EXPECT_EQ(walkOrder(t).size(), t.recCount());
    if (round % 2 == 1) {
      ASSERT_EQ(t.pack(), kOk);
      expectSound(t);
    }
  }
  ASSERT_EQ(t.reindex(), kOk);
  expectSound(t);
  // The order still follows the model after everything.
  std::vector<std::pair<std::string, uint32_t>> model;
  // The model is read in record order, with no tag selected. It must see every record, as the NAME
  // tag does, or the comparison at the end would fail.
  ASSERT_EQ(t.tagSelect(nullptr), kOk);
  for (int rc = t.top(); rc == kOk; rc = t.skip()) {
    model.emplace_back(std::string(t.field("name")->raw()), t.recNo());
  }
  // Pairs sort by the raw padded name, then by record number: the byte order with ties in record
  // order that the NAME tag keeps.
  std::sort(model.begin(), model.end());
  std::vector<uint32_t> expected;
  for (auto& m : model) expected.push_back(m.second);
  ASSERT_EQ(t.tagSelect(t.tag("name")), kOk);
  EXPECT_EQ(walkOrder(t), expected);
}

// The tags of a reindex are built on as many threads as the engine allows; the index is the
// same bytes on one thread as on several, for every kind of tag (unique, candidate, FOR,
// descending, numeric, date, logical), and sound.
TEST(ProductionIndex, ReindexGivesTheSameIndexOnAnyNumberOfWorkers) {
  TestFolder dir;
  {
    Engine engine(systemEnv());
    auto created = engine.create(dir / "t.dbf", indexedLayout());
    ASSERT_TRUE(created.isOk());
    std::mt19937 rng(11);
    const char* names[] = {"ANT", "BEE", "CAT", "DOG", "EEL", "fox", "GNU", "HEN", "IBIS"};
    // Names take a numeric suffix, which gives hundreds of distinct keys with many repeats. Dates
    // spread over nine days or stay empty, and about one row in three has OK true.
    for (int i = 0; i < 3000; ++i) {
      appendRow(
          **created,
          Row{names[rng() % 9] + std::to_string(rng() % 50), double(int(rng() % 400) - 200) / 4,
              rng() % 5 ? "2024010" + std::to_string(1 + rng() % 9) : "", rng() % 3 == 0});
    }
    ASSERT_EQ((*created)->close(), kOk);
  }
  auto indexPath = ProductionIndex::pathFor(systemEnv(), dir / "t.dbf");
  std::string first;
  // Each pass reindexes the file the previous pass wrote, and its bytes must equal those of the
  // one-thread build.
  for (unsigned workers : {1u, 2u, 3u, 8u}) {
    SCOPED_TRACE(workers);
    Engine engine(systemEnv());
    engine.setAccessMode(AccessMode::kExclusive);
    engine.setIndexWorkers(workers);
    auto t = engine.open(dir / "t.dbf");
    ASSERT_TRUE(t);
    ASSERT_EQ(t->reindex(), kOk);
    expectSound(*t);
    ASSERT_EQ(t->close(), kOk);
    std::string bytes = readBytes(indexPath);
    if (first.empty()) {
      first = bytes;
    } else {
      EXPECT_TRUE(bytes == first) << "the index differs from the one built on one thread";
    }
  }
}

TEST(ProductionIndex, VerifyNamesTheTagWhoseKeysDoNotMatchTheRecords) {
  TestFolder dir;
  Engine engine(systemEnv());
  std::string savedIndex;
  {
    auto created = engine.create(dir / "t.dbf", indexedLayout());
    ASSERT_TRUE(created.isOk());
    for (const auto& r : kRows) appendRow(**created, r);
    ASSERT_EQ((*created)->close(), kOk);
  }
  savedIndex = readBytes(dir / "t.cdx");
  {
    // Change a key field behind the index's back.
    engine.setAutoOpen(false);
    // With automatic opening off, this change to record 1's QTY (3 to 99) is written without
    // touching the index.
    auto t = engine.open(dir / "t.dbf");
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->go(1), kOk);
    ASSERT_EQ(t->field("qty")->assignDouble(99), kOk);
    ASSERT_EQ(t->close(), kOk);
    engine.setAutoOpen(true);
  }
  auto t = engine.open(dir / "t.dbf");
  ASSERT_NE(t, nullptr);
  TableVerdict v = verifyTable(*t);
  EXPECT_FALSE(v.isSound());
  for (auto& tag : v.tags) {
    // Only QTY and OKONLY use qty in their keys. Record 1 has OK true, so OKONLY holds its now
    // stale key. Every other tag must verify clean.
    bool expectFault = tag.name == "QTY" || tag.name == "OKONLY";
    EXPECT_EQ(!tag.faults.empty(), expectFault) << tag.name;
  }
  // The reindex rebuilds every key from the records, which clears both faults.
  ASSERT_EQ(t->reindex(), kOk);
  EXPECT_TRUE(verifyTable(*t).isSound());
}

TEST(ProductionIndex, VerifyGivesTheSameVerdictOnAnyCountOfWorkers) {
  TestFolder dir;
  Engine engine(systemEnv());
  {
    auto created = engine.create(dir / "t.dbf", indexedLayout());
    ASSERT_TRUE(created.isOk());
    for (const auto& r : kRows) appendRow(**created, r);
    ASSERT_EQ((*created)->close(), kOk);
  }
  {
    // A key field changed behind the index's back (faults in QTY and OKONLY) and the first key
    // of NAME taken out of its tree.
    engine.setAutoOpen(false);
    auto t = engine.open(dir / "t.dbf");
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->go(1), kOk);
    ASSERT_EQ(t->field("qty")->assignDouble(99), kOk);
    ASSERT_EQ(t->close(), kOk);
    engine.setAutoOpen(true);
    // The index is opened on its own, without a table. This lets one key be taken out of the NAME
    // tag directly.
    auto index = cdx::CdxFile::open(systemEnv(), (dir / "t.cdx").string());
    ASSERT_TRUE(index.isOk());
    auto name = (*index)->findTag("NAME");
    ASSERT_TRUE(name.has_value());
    // The cursor's top in NAME is APPLE, record 2. Removing that key leaves the tag one key short
    // of the records.
    cdx::TagCursor cursor(**index, *name);
    ASSERT_TRUE(cursor.top().isOk());
    ASSERT_TRUE(cursor.isOnEntry());
    ASSERT_TRUE((*index)->remove(*name, std::string(cursor.key()), cursor.recordNumber()).isOk());
  }
  std::vector<TableVerdict> verdicts;
  // Three worker counts across three access modes make nine verdicts. Each must match the first in
  // every field.
  for (unsigned workers : {1u, 2u, 3u}) {
    engine.setIndexWorkers(workers);
    for (AccessMode mode : {AccessMode::kExclusive, AccessMode::kShared, AccessMode::kReadOnly}) {
      engine.setAccessMode(mode);
      auto t = engine.open(dir / "t.dbf");
      ASSERT_NE(t, nullptr);
      verdicts.push_back(verifyTable(*t));
    }
  }
  const TableVerdict& first = verdicts.front();
  std::vector<std::string> faulty;
  for (const auto& tag : first.tags) {
    if (!tag.faults.empty()) faulty.push_back(tag.name);
  }
  // Tags keep the layout's order in the verdict, so the faulty ones come out as NAME, QTY, OKONLY.
  EXPECT_EQ(faulty, (std::vector<std::string>{"NAME", "QTY", "OKONLY"}));
  for (const TableVerdict& v : verdicts) {
    EXPECT_EQ(v.tableFaults, first.tableFaults);
    EXPECT_EQ(v.notes, first.notes);
    ASSERT_EQ(v.tags.size(), first.tags.size());
    for (size_t i = 0; i < v.tags.size(); ++i) {
      EXPECT_EQ(v.tags[i].name, first.tags[i].name);
      EXPECT_EQ(v.tags[i].keyCount, first.tags[i].keyCount) << v.tags[i].name;
      EXPECT_EQ(v.tags[i].faults, first.tags[i].faults) << v.tags[i].name;
      EXPECT_EQ(v.tags[i].notes, first.tags[i].notes) << v.tags[i].name;
    }
  }
}

TEST(ProductionIndex, IntegerAndDoubleKeysOfTheVisualFormatKeepTheirOrder) {
  TestFolder dir;
  Engine engine(systemEnv());
  TableLayout layout;
  layout.format = TableLayout::Format::kVisualFoxPro;
  layout.fields = {fieldOf("CNT", 'I', 4), fieldOf("TS", 'T', 8), fieldOf("DBL", 'B', 8)};
  layout.tags = {{"CNT", "cnt", "", 0, false}, {"DBL", "dbl", "", 0, true}};
  auto created = engine.create(dir / "v.dbf", layout);
  ASSERT_TRUE(created.isOk()) << created.status().toString();
  Table& t = **created;
  // Integer order: -2147483647(5), -7(2), 0(3), 5(1), 5(6), 2147483647(4). The two 5s test ties on
  // record number.
  const int values[] = {5, -7, 0, 2147483647, -2147483647, 5};
  for (int v : values) {
    ASSERT_EQ(t.appendStart(false), kOk);
    t.blank();
    ASSERT_EQ(t.field("cnt")->assignLong(v), kOk);
    ASSERT_EQ(t.field("dbl")->assignDouble(v / 4.0), kOk);
    ASSERT_EQ(t.append(), kOk);
  }
  ASSERT_EQ(t.tagSelect(t.tag("cnt")), kOk);
  EXPECT_EQ(walkOrder(t), (std::vector<uint32_t>{5, 2, 3, 1, 6, 4}));
  EXPECT_EQ(t.seek("-7"), kOk);
  EXPECT_EQ(t.recNo(), 2u);
  ASSERT_EQ(t.tagSelect(t.tag("dbl")), kOk);
  // DBL is descending over v/4: 536870911.75(4), then the two 1.25 keys in falling record order
  // (6, 1), then 0(3), -1.75(2) and -536870911.75(5).
  EXPECT_EQ(walkOrder(t), (std::vector<uint32_t>{4, 6, 1, 3, 2, 5}));
  expectSound(t);
}

TEST(ProductionIndex, ReindexNeedsTheTableAlone) {
  TestFolder dir;
  {
    Engine engine(systemEnv());
    auto created = engine.create(dir / "t.dbf", indexedLayout());
    ASSERT_TRUE(created.isOk());
    for (const auto& r : kRows) appendRow(**created, r);
  }
  // Two engines each open the same table, so neither has it alone.
  Engine one(systemEnv()), two(systemEnv());
  auto first = one.open(dir / "t.dbf");
  auto second = two.open(dir / "t.dbf");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // While the second engine still has the table open, reindex gives kErrLock. Once that engine
  // closes, the reindex goes through.
  EXPECT_EQ(first->reindex(), kErrLock);
  ASSERT_EQ(second->close(), kOk);
  EXPECT_EQ(first->reindex(), kOk);
  expectSound(*first);
}

// Appends from one process while another appends too; the exit status says how it went.
int appendFromChild(const std::filesystem::path& path, int who, int count) {
  Engine engine(systemEnv());
  auto t = engine.open(path);
  // Each failing step has its own exit status (2 to 5) so the parent can tell which one failed; 0
  // means every append and the close succeeded.
  if (!t) return 2;
  for (int i = 0; i < count; ++i) {
    if (t->appendStart(false) != kOk) return 3;
    t->blank();
    // Names run "P0_0" to "P1_149", at most six characters. They fit the 8-character NAME field
    // and stay distinct across both processes.
    if (t->field("name")->assignText("P" + std::to_string(who) + "_" + std::to_string(i)) != kOk ||
        t->field("qty")->assignLong(i) != kOk || t->append() != kOk) {
      return 4;
    }
  }
  return t->close() == kOk ? 0 : 5;
}

TEST(ProductionIndex, TwoProcessesAppendingLoseNoRecordAndLeaveAValidIndex) {
  TestFolder dir;
  {
    Engine engine(systemEnv());
    auto created = engine.create(dir / "t.dbf", indexedLayout());
    ASSERT_TRUE(created.isOk());
  }
  constexpr int kEach = 150;
  std::vector<pid_t> children;
  for (int who = 0; who < 2; ++who) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child leaves through _exit with its result as the status. This skips the exit handlers
    // and keeps it from running on into the parent's test code.
    if (pid == 0) ::_exit(appendFromChild(dir / "t.dbf", who, kEach));
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  Engine engine(systemEnv());
  auto t = engine.open(dir / "t.dbf");
  ASSERT_NE(t, nullptr) << engine.lastFailure().toString();
  // Every append from both children must be present: 2 × 150 records.
  EXPECT_EQ(t->recCount(), 2u * kEach);
  expectSound(*t);
  ASSERT_EQ(t->tagSelect(t->tag("name")), kOk);
  std::set<std::string> seen;
  for (int rc = t->top(); rc == kOk; rc = t->skip())
    seen.insert(std::string(t->field("name")->raw()));
  // The NAME walk must reach 300 distinct names, so every appended record has its own key in the
  // tag.
  EXPECT_EQ(seen.size(), 2u * kEach);
}

}  // namespace
}  // namespace veldiag::dbf
