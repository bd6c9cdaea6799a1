// Scenario tests of the rebuild: tables written with the engine, damaged one way each, opened
// through OpenTable; afterwards the table holds every whole live record, or it is byte for byte
// what it was, with the originals in the backup either way.
#include "tablestore/table_repair.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>

#include "base/text.h"
#include "dbf/dbf_layout.h"
#include "dbf/testing/holding_process.h"
#include "dbf/testing/test_tables.h"
#include "platform/fault_env.h"
#include "platform/testing/byte_patch.h"
#include "platform/testing/test_folder.h"
#include "tablestore/field_routines.h"
#include "tablestore/repair_file_ops.h"
#include "tablestore/repair_manifest.h"
#include "tablestore/repair_recovery.h"
#include "tablestore/table_open.h"
#include "tablestore/testing/table_store_fixture.h"

namespace veldiag::tablestore {

using dbf::testing::fieldOf;
using platform::testing::le16At;
using platform::testing::readBytes;
using platform::testing::withByte;
using platform::testing::withLE16;
using platform::testing::withLE32;
using platform::testing::writeBytes;
namespace {

using testing::Row;

// Four fields: a 7-character ID, a 12-character name, a 5-digit numeric score and a memo NOTE
// whose text lives in the .fpt file beside the table. Only the on-disk format varies from caller
// to caller.
dbf::TableLayout resultsLayout(dbf::TableLayout::Format format) {
  dbf::TableLayout layout;
  layout.format = format;
  layout.fields = {fieldOf("ID", 'C', 7), fieldOf("NAME", 'C', 12), fieldOf("SCORE", 'N', 5),
                   fieldOf("NOTE", 'M', 0)};
  return layout;
}

// Row indexes 0 to 5 are what the deleted and lost lists below refer to. Empty notes and a note
// with CR LF inside make the rebuild carry blank memos and line breaks through the memo copy.
const std::vector<Row> kRows = {
    {"A000001", "Ann", "10", "first memo"},    {"A000002", "Bob", "20", ""},
    {"A000003", "Cyd", "30", "third\r\nmemo"}, {"A000004", "Dee", "40", ""},
    {"A000005", "Eve", "50", "fifth"},         {"A000006", "Fay", "60", "sixth memo"},
};

// The memo file shares the table's folder and base name; the template with the same file name in
// the Blank folder is what the rebuild recreates the table from.
constexpr const char* kTable = "Databases\\Quenvale\\results.dbf";
constexpr const char* kMemo = "Databases\\Quenvale\\results.fpt";
constexpr const char* kTemplate = "Databases\\Blank\\results.dbf";

// Keeps kRows in their order and skips every index listed in gone; for example {0, 1} gives
// A000003 to A000006, and {} gives all six rows.
std::vector<Row> rowsExcept(const std::vector<size_t>& gone) {
  std::vector<Row> out;
  for (size_t i = 0; i < kRows.size(); ++i) {
    if (std::find(gone.begin(), gone.end(), i) == gone.end()) out.push_back(kRows[i]);
  }
  return out;
}

// Tables are written sound, measured, then damaged, so each check can compare against both the
// sound layout and the exact damaged bytes.
class RepairTest : public testing::TableStoreTest {
 protected:
  // The damaged table, its template and what the repair must bring back.
  void prepare(dbf::TableLayout::Format format, const std::vector<size_t>& deleted = {}) {
    // Rows whose indexes are in deleted are written with their deletion mark, so the rebuild must
    // skip them rather than lose them by accident.
    testing::writeTable(host(kTable), resultsLayout(format), kRows, deleted);
    testing::writeTable(host(kTemplate), resultsLayout(format), {});
    // Both lengths are read before any damage, so damage lambdas and recordOffset use the true
    // layout even when a case overwrites these very header fields.
    m_headerLength = le16At(readBytes(host(kTable)), dbf::kHeaderLengthOffset);
    m_recordLength = le16At(readBytes(host(kTable)), dbf::kRecordLengthOffset);
  }
  // Call after prepare: the snapshot is taken after the damage, so expectUntouched compares with
  // what the repair found, not with the sound table.
  void damage(const std::function<std::string(std::string)>& how) {
    writeBytes(host(kTable), how(readBytes(host(kTable))));
    m_damaged = readBytes(host(kTable));
    m_memo = readBytes(host(kMemo));
  }
  // The table is exactly as it was found, and no temporary is left.
  void expectUntouched() {
    EXPECT_EQ(readBytes(host(kTable)), m_damaged);
    EXPECT_EQ(readBytes(host(kMemo)), m_memo);
    for (const char* leftover : {"results_fix.dbf", "results_fix.fpt", "results_fix.cdx"}) {
      EXPECT_FALSE(std::filesystem::exists(host(std::string("Databases\\Quenvale\\") + leftover)))
          << leftover;
    }
  }
  // The ASSERT stops comparing rows of a table that could not be read at all, and reason says why
  // it was refused.
  void expectRows(const std::vector<Row>& rows) {
    std::string reason;
    testing::TableContents got = testing::readTable(host(kTable), &reason);
    ASSERT_FALSE(got.fieldNames.empty()) << reason;
    EXPECT_EQ(got.rows, rows);
  }
  // Records follow the header back to back; with a 200-byte header and 40-byte records, index 3
  // starts at 200 + 3 * 40 = 320.
  size_t recordOffset(size_t index) const { return m_headerLength + index * m_recordLength; }

  uint16_t m_headerLength = 0;
  uint16_t m_recordLength = 0;
  std::string m_damaged;
  std::string m_memo;
};

// One kind of damage: the format to write, rows to write deleted, the byte edit, and what the
// repair must report afterwards.
struct DamageCase {
  const char* name;
  dbf::TableLayout::Format format;
  std::vector<size_t> deleted;  // rows written deleted
  // Damages the bytes; hl = header length, rl = record length of the sound table.
  std::function<std::string(std::string, size_t hl, size_t rl)> damage;
  // Indexes into kRows; the repair is expected to copy kRows.size() - lost.size() records.
  std::vector<size_t> lost;  // rows the table cannot bring back (deleted or cut)
  int32_t cut;               // records reported lost at the end
};

const auto kFox = dbf::TableLayout::Format::kFoxPro2;
const auto kVisual = dbf::TableLayout::Format::kVisualFoxPro;

// Offset 4 holds the 32-bit little-endian record count, and offsets 8 and 10 hold the 16-bit
// header and record lengths, as the case names show. In the cut case the file keeps the header,
// records 0 to 3 and half of record 4; rows 4 and 5 are lost, but only the half record counts as
// cut, so cut is 1.
const DamageCase kDamageCases[] = {
    {"record count too high",
     kFox,
     {},
     [](std::string b, size_t, size_t) { return withLE32(b, 4, 60); },
     {},
     0},
    {"record count too low",
     kFox,
     {},
     [](std::string b, size_t, size_t) { return withLE32(b, 4, 1); },
     {},
     0},
    {"record count beyond 16 bits",
     kVisual,
     {},
     [](std::string b, size_t, size_t) { return withLE32(b, 4, 0x10002); },
     {},
     0},
    {"cut in the middle of a record",
     kFox,
     {},
     [](std::string b, size_t hl, size_t rl) { return b.substr(0, hl + 4 * rl + rl / 2); },
     {4, 5},
     1},
    {"no end-of-file byte and a wrong count",
     kFox,
     {},
     [](std::string b, size_t, size_t) { return withLE32(b.substr(0, b.size() - 1), 4, 2); },
     {},
     0},
    {"header length garbage",
     kFox,
     {},
     [](std::string b, size_t, size_t) { return withLE16(b, 8, 999); },
     {},
     0},
    {"record length garbage",
     kVisual,
     {},
     [](std::string b, size_t, size_t) { return withLE16(b, 10, 3); },
     {},
     0},
    {"field descriptors overwritten",
     kFox,
     {},
     [](std::string b, size_t, size_t) {
       // Descriptors start right after the 32-byte file header at 32 bytes each, so bytes 32 to 95
       // spoil the first two. Every row is still expected back, so the field layout cannot come
       // from these bytes.
       for (size_t i = 32; i < 96; ++i) b[i] = char(0xEE);
       // The count is zeroed as well, so the record count also has to be worked out from the file.
       return withLE32(b, 4, 0);
     },
     {},
     0},
    {"field descriptors overwritten, memo pointers in 4 bytes",
     kVisual,
     {},
     [](std::string b, size_t, size_t) {
       // Only bytes 40 to 55, which lie inside the first descriptor, are spoiled; the record count
       // is left right.
       for (size_t i = 40; i < 56; ++i) b[i] = char(0xEE);
       return b;
     },
     {},
     0},
    {"deleted records before the first live one",
     kFox,
     {0, 1},
     [](std::string b, size_t, size_t) { return withLE32(b, 4, 99); },
     {0, 1},
     0},
    {"deleted records before the first live one, descriptors gone",
     kVisual,
     {0, 1},
     [](std::string b, size_t, size_t) {
       // Bytes 32 to 159 cover all four descriptors. Since rows 0 and 1 are deleted, the first
       // live record sits at index 2.
       for (size_t i = 32; i < 160; ++i) b[i] = 0;
       return b;
     },
     {0, 1},
     0},
    {"version byte garbage",
     kFox,
     {},
     [](std::string b, size_t, size_t) { return withByte(b, 0, 0x77); },
     {},
     0},
};

// Each case starts from empty Quenvale and DiagnosticInfo folders, so a backup or temporary from
// the case before cannot satisfy this case's checks.
TEST_F(RepairTest, EveryKindOfDamageGivesBackEveryWholeLiveRecord) {
  for (const DamageCase& c : kDamageCases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(host("Databases\\Quenvale"));
    std::filesystem::remove_all(host("DiagnosticInfo"));
    prepare(c.format, c.deleted);
    damage([&](std::string b) { return c.damage(b, m_headerLength, m_recordLength); });

    // The engine refuses the damaged table and OpenTable repairs it. On failure the stored
    // outcome's failure text is printed, or an empty one when no outcome was recorded.
    TableHandle table = OpenTable(session(), win(kTable));
    ASSERT_NE(table, nullptr)
        << session().lastRepairOutcome(win(kTable)).value_or(RepairOutcome{}).failure;
    // The handle names the original path, not the temporary copy the records were read from.
    EXPECT_EQ(TableFileName(session(), table), win(kTable));
    CloseTable(session(), table);
    expectRows(rowsExcept(c.lost));

    auto outcome = session().lastRepairOutcome(win(kTable));
    ASSERT_TRUE(outcome.has_value());
    EXPECT_TRUE(outcome->repaired) << outcome->failure;
    // For example, the cut case expects 6 - 2 = 4 records copied, and the two deleted-row cases
    // also expect 4.
    EXPECT_EQ(outcome->recordsCopied, int32_t(kRows.size() - c.lost.size()));
    // Only a record cut part way is reported lost; deleted rows and records past the end of the
    // file are not.
    EXPECT_EQ(outcome->recordsLost, c.cut);
    // The damaged originals are kept, byte for byte.
    auto backup = env().resolve(outcome->backupFolder);
    ASSERT_TRUE(backup.isOk());
    EXPECT_EQ(readBytes(*backup / "results.dbf"), m_damaged);
    EXPECT_EQ(readBytes(*backup / "results.fpt"), m_memo);
    // The manifest sits beside the backed-up originals, and a finished repair leaves it at kDone.
    auto manifest = readManifest(env(), *backup / "results.repair.json");
    ASSERT_TRUE(manifest.isOk());
    EXPECT_EQ(manifest->state, RepairState::kDone);
    EXPECT_FALSE(std::filesystem::exists(host("Databases\\Quenvale\\results_fix.dbf")));
  }
}

// The backup goes below the installation in DiagnosticInfo\Backup, then a stamp of 8 digits, an
// underscore and 6 digits, then the table's own folders lower-cased.
TEST_F(RepairTest, BackupLiesBelowTheInstallationWithTheTablesFolders) {
  prepare(kFox);
  damage([](std::string b) { return withLE32(b, 4, 77); });
  TableHandle table = OpenTable(session(), win(kTable));
  ASSERT_NE(table, nullptr);
  CloseTable(session(), table);
  auto outcome = session().lastRepairOutcome(win(kTable));
  ASSERT_TRUE(outcome.has_value());
  EXPECT_THAT(
      outcome->backupFolder,
      ::testing::MatchesRegex(
          R"(C:\\Quenvale\\DiagnosticInfo\\Backup\\[0-9]{8}_[0-9]{6}\\databases\\quenvale)"));
  // recordsFound comes from the salvage count of 6, not from the 77 written into the header.
  EXPECT_EQ(outcome->recordsFound, int32_t(kRows.size()));
}

// The originals move into the backup by renaming; a backup folder on another file system (here
// the DiagnosticInfo folder linked into /dev/shm) cannot take a rename, and the files are
// copied there instead.
TEST_F(RepairTest, BackupOnAnotherFileSystemIsCopied) {
  // The memory-backed folder must sit on a device other than the tree's. When st_dev matches, a
  // rename into the backup would succeed and the copy path would never run, so the test skips.
  platform::testing::TestFolder other(platform::testing::TestFolder::Backing::kMemory);
  struct stat shm {
  }, tree{};
  if (::stat(other.path().c_str(), &shm) != 0 || ::stat(m_tree.path().c_str(), &tree) != 0 ||
      shm.st_dev == tree.st_dev) {
    GTEST_SKIP() << "no second writable file system at /dev/shm";
  }
  // The link is made before prepare, so every backup this repair makes lands on the other file
  // system.
  std::filesystem::create_symlink(other.path(), host("DiagnosticInfo"));
  prepare(kFox);
  damage([](std::string b) { return withLE32(b, 4, 77); });
  TableHandle table = OpenTable(session(), win(kTable));
  ASSERT_NE(table, nullptr);
  CloseTable(session(), table);
  expectRows(kRows);
  auto outcome = session().lastRepairOutcome(win(kTable));
  ASSERT_TRUE(outcome.has_value());
  EXPECT_TRUE(outcome->repaired) << outcome->failure;
  auto backup = env().resolve(outcome->backupFolder);
  ASSERT_TRUE(backup.isOk());
  EXPECT_EQ(readBytes(*backup / "results.dbf"), m_damaged);
  EXPECT_EQ(readBytes(*backup / "results.fpt"), m_memo);
  // The backup folder is Backup\<stamp>\databases\quenvale, so three parents up is the Backup
  // folder. equivalent() resolves the link before comparing.
  EXPECT_TRUE(std::filesystem::equivalent(backup->parent_path().parent_path().parent_path(),
                                          other / "Backup"));
}

// Without NOTE each row keeps its first three columns. Row 2 gets a blank name, row 4 is written
// deleted, and a count of 3 that is too low is written into the header.
TEST_F(RepairTest, TableWithoutMemoFieldsIsRebuiltWithoutAMemoFile) {
  dbf::TableLayout layout = resultsLayout(kFox);
  layout.fields.pop_back();
  std::vector<Row> rows;
  for (const Row& r : kRows) rows.push_back(Row(r.begin(), r.begin() + 3));
  rows[2][1] = "";
  testing::writeTable(host(kTable), layout, rows, {4});
  testing::writeTable(host(kTemplate), layout, {});
  writeBytes(host(kTable), withLE32(readBytes(host(kTable)), 4, 3));
  TableHandle table = OpenTable(session(), win(kTable));
  ASSERT_NE(table, nullptr);
  CloseTable(session(), table);
  rows[2][1] = "0";  // a blank character field gets "0" as in the record copy
  // Row 4 was written deleted, so it is not expected back.
  rows.erase(rows.begin() + 4);
  expectRows(rows);
  // The template has no memo field, so the rebuilt table must not gain a .fpt file.
  EXPECT_FALSE(std::filesystem::exists(host(kMemo)));
}

TEST_F(RepairTest, MissingMemoFileStillBringsBackTheRecords) {
  prepare(kFox);
  damage([](std::string b) { return withLE32(b, 4, 77); });
  // The memo file is removed after the snapshot. The records still come back with empty notes, and
  // the missing memo is reported in outcome notes.
  std::filesystem::remove(host(kMemo));
  TableHandle table = OpenTable(session(), win(kTable));
  ASSERT_NE(table, nullptr);
  CloseTable(session(), table);
  std::vector<Row> rows = kRows;
  for (auto& r : rows) r[3] = "";
  expectRows(rows);
  auto outcome = session().lastRepairOutcome(win(kTable));
  ASSERT_TRUE(outcome.has_value());
  EXPECT_FALSE(outcome->notes.empty());
}

// Fields are matched by name. A template field missing from the damaged table is left blank, and a
// damaged-table field missing from the template is dropped; both lists are reported by name.
TEST_F(RepairTest, TemplateWithAFieldMoreOrLess) {
  struct Case {
    const char* name;
    std::vector<dbf::FieldInfo> templateFields;
    std::vector<std::string> dropped;
    std::vector<std::string> leftBlank;
    std::function<Row(const Row&)> expected;
  } cases[] = {
      {"template gained a field",
       {fieldOf("ID", 'C', 7), fieldOf("NAME", 'C', 12), fieldOf("SCORE", 'N', 5),
        fieldOf("NOTE", 'M', 0), fieldOf("EXTRA", 'C', 5)},
       {},
       {"EXTRA"},
       [](const Row& r) {
         // In the damaged table, row 1 is the only one with a blank NAME, so it is the only row
         // that shows the "0".
         Row out = r;
         if (out[1].empty()) out[1] = "0";  // a matched character field left blank
         out.push_back("");
         return out;
       }},
      {"template lost a field",
       {fieldOf("ID", 'C', 7), fieldOf("NAME", 'C', 12), fieldOf("SCORE", 'N', 5)},
       {"NOTE"},
       {},
       [](const Row& r) {
         // NOTE is gone from the template, so only ID, NAME and SCORE survive.
         Row out(r.begin(), r.begin() + 3);
         if (out[1].empty()) out[1] = "0";
         return out;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(host("Databases"));
    std::vector<Row> rows = kRows;
    // The blank name is what exercises the "0" given to a blank character field in either case.
    rows[1][1] = "";  // a blank name
    testing::writeTable(host(kTable), resultsLayout(kFox), rows);
    dbf::TableLayout blank;
    blank.fields = c.templateFields;
    testing::writeTable(host(kTemplate), blank, {});
    // A count of 1000 against six records makes the engine refuse the table and start the repair.
    writeBytes(host(kTable), withLE32(readBytes(host(kTable)), 4, 1000));

    TableHandle table = OpenTable(session(), win(kTable));
    ASSERT_NE(table, nullptr);
    CloseTable(session(), table);
    std::vector<Row> expected;
    for (const Row& r : rows) expected.push_back(c.expected(r));
    expectRows(expected);
    auto outcome = session().lastRepairOutcome(win(kTable));
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->fieldsDropped, c.dropped);
    EXPECT_EQ(outcome->fieldsLeftBlank, c.leftBlank);
  }
}

// The template holds two rows, so the repair must empty a copy of it. The template stays byte for
// byte as written, and the _results.dbf copy in the Blank folder must not be left behind.
TEST_F(RepairTest, TemplateWithRecordsIsEmptiedInACopyAndLeftAsItWas) {
  prepare(kFox);
  testing::writeTable(host(kTemplate), resultsLayout(kFox), {kRows[0], kRows[1]});
  std::string templateBytes = readBytes(host(kTemplate));
  // A header length of 5 is shorter than the fixed header itself.
  damage([](std::string b) { return withLE16(b, 8, 5); });
  TableHandle table = OpenTable(session(), win(kTable));
  ASSERT_NE(table, nullptr);
  CloseTable(session(), table);
  expectRows(kRows);
  EXPECT_EQ(readBytes(host(kTemplate)), templateBytes);
  EXPECT_FALSE(std::filesystem::exists(host("Databases\\Blank\\_results.dbf")));
}

// Each case damages the count and then applies its own setUp. m_damaged is read again after setUp,
// because the "as found" state includes what setUp changed.
TEST_F(RepairTest, FailuresLeaveTheTableAsItWasFound) {
  struct Case {
    const char* name;
    std::function<void(RepairTest&)> setUp;
    std::string failure;
  } cases[] = {
      {"no template at all", [](RepairTest& t) { std::filesystem::remove(t.host(kTemplate)); },
       "Can't open blank table"},
      {"template that does not open",
       [](RepairTest& t) { writeBytes(t.host(kTemplate), "not a table"); },
       "Can't open blank table"},
      {"no salvageable record",
       [](RepairTest& t) {
         // All six rows are deleted, so no live record is left to salvage, whatever count is
         // written.
         testing::writeTable(t.host(kTable), resultsLayout(kFox), kRows, {0, 1, 2, 3, 4, 5});
         writeBytes(t.host(kTable), withLE32(readBytes(t.host(kTable)), 4, 50));
       },
       "Could not determine record count"},
      {"file shorter than its header",
       [](RepairTest& t) { writeBytes(t.host(kTable), readBytes(t.host(kTable)).substr(0, 40)); },
       "Could not determine record count"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(host("Databases"));
    std::filesystem::remove_all(host("DiagnosticInfo"));
    prepare(kFox);
    damage([](std::string b) { return withLE32(b, 4, 70); });
    c.setUp(*this);
    m_damaged = readBytes(host(kTable));

    TableHandle table = OpenTable(session(), win(kTable));
    EXPECT_EQ(table, nullptr);
    expectUntouched();
    auto outcome = session().lastRepairOutcome(win(kTable));
    ASSERT_TRUE(outcome.has_value());
    EXPECT_FALSE(outcome->repaired);
    // The failure text must match exactly, so it tells which stage stopped the repair.
    EXPECT_EQ(outcome->failure, c.failure);
    EXPECT_FALSE(session().engine().errOff());
  }
}

// The nth durable step alone fails (the repair's, its engine's or a folder test's), as a passing
// fault would. Some steps the repair can do without (the folder access test's scratch file); a
// repair that gets through one of those must have rebuilt the table all the same.
TEST_F(RepairTest, EveryFailedFileOperationLeavesTheTableRepairedOrUntouched) {
  // The loop has no bound: n grows until no nth durable step exists, which is when the repair
  // passes with nothing failed.
  platform::FaultEnv& fault = useFaultEnv();
  int failures = 0;
  for (int n = 1;; ++n) {
    SCOPED_TRACE("failing durable step " + std::to_string(n));
    std::filesystem::remove_all(host("Databases"));
    std::filesystem::remove_all(host("DiagnosticInfo"));
    prepare(kFox, {0});
    // A record length of 9 cannot hold the fields, so every pass of the loop needs a full rebuild.
    damage([](std::string b) { return withLE16(b, 10, 9); });
    fault.failAt(platform::FaultPoint::kDurable, n);
    std::string path = win(kTable);
    RepairOutcome outcome;
    TableHandle table = RepairTable(session(), path, &outcome);
    // The failure count is read before reset().
    bool failedOne = fault.failed() > 0;
    fault.reset();
    if (table != nullptr) {
      CloseTable(session(), table);
      expectRows(rowsExcept({0}));
      if (!failedOne || HasFailure()) break;  // no nth step: the repair went through
      continue;
    }
    // Every failed repair must leave the damaged table and its memo exactly as found, with no
    // temporary beside them.
    ++failures;
    expectUntouched();
    if (HasFailure()) break;
  }
  // At least six different durable steps must each have been able to stop the repair.
  EXPECT_GT(failures, 5);
}

// The Env fails from the nth operation of a kind on, for everything the session does (engine
// included), as a full disk or a dying one would: the repair does not get through, and the
// table's files are as they were found, byte for byte. Where the failing Env also kept the
// repair from putting the originals back, they wait in the backup, and the recovery the next run
// starts with puts them back once the Env works again; only a manifest that reached "rebuilt" on
// disk before the failure keeps the rebuilt table (every live record) instead.
TEST_F(RepairTest, OnAFailingHostARepairLeavesTheOriginalFiles) {
  static const struct {
    const char* name;
    platform::FaultPoint point;
    int err;
  } kCases[] = {
      {"every write from the nth on", platform::FaultPoint::kWrite, ENOSPC},
      {"every sync from the nth on", platform::FaultPoint::kSync, EIO},
      {"every rename from the nth on", platform::FaultPoint::kRename, EIO},
      {"every operation from the nth on", platform::FaultPoint::kAny, EIO},
  };
  platform::FaultEnv& fault = useFaultEnv();
  for (const auto& c : kCases) {
    int failures = 0;
    for (int n = 1; n < 1000; ++n) {
      SCOPED_TRACE(std::string(c.name) + ", n = " + std::to_string(n));
      std::filesystem::remove_all(host("Databases"));
      std::filesystem::remove_all(host("DiagnosticInfo"));
      prepare(kFox, {0});
      damage([](std::string b) { return withLE16(b, 10, 9); });
      RepairOutcome outcome;
      TableHandle table = nullptr;
      bool failedOne = false;
      {
        // failFromThenOn makes every operation of that kind from the nth one on fail, not just the
        // nth.
        fault.failAt(c.point, n, c.err, /*failFromThenOn=*/true);
        std::string path = win(kTable);
        table = RepairTable(session(), path, &outcome);
        failedOne = fault.failed() > 0;
        fault.reset();
      }
      if (table != nullptr) {
        CloseTable(session(), table);
        expectRows(rowsExcept({0}));
        // Without a failed operation the nth came after the last one; with one, the repair did
        // without what failed (a temporary left behind) and rebuilt the table all the same.
        if (!failedOne || HasFailure()) break;
        continue;
      }
      ++failures;
      bool keptRebuilt = false;
      // Recovery runs only when the table's files differ from what was found, that is, when the
      // failing Env also kept the originals from being put back. The fault was reset, so recovery
      // works on a healthy Env.
      if (readBytes(host(kTable)) != m_damaged || readBytes(host(kMemo)) != m_memo) {
        for (const RecoveryAction& a : recoverTable(installation(), win(kTable), true)) {
          keptRebuilt = keptRebuilt || a.action == "completed";
        }
      }
      // Only the kAny case can stop the repair after its manifest reached "rebuilt" on disk, so a
      // kept rebuild in any other kind is an error.
      if (keptRebuilt) {
        EXPECT_EQ(c.point, platform::FaultPoint::kAny);
        expectRows(rowsExcept({0}));
      } else {
        expectUntouched();
      }
      // return rather than break, so one failure does not flood the log with the remaining n and
      // kinds.
      if (HasFailure()) return;
    }
    // Counted per kind, so each kind of fault must have stopped the repair at least six times.
    EXPECT_GT(failures, 5) << c.name;
  }
}

TEST_F(RepairTest, UpperCasePathIsRepairedUnderItsLowerCaseName) {
  prepare(kFox);
  damage([](std::string b) { return withLE32(b, 4, 70); });
  // RepairTable takes the path by reference and rewrites it in place, drive letter included.
  std::string path = "C:\\QUENVALE\\DATABASES\\QUENVALE\\RESULTS.DBF";
  TableHandle table = RepairTable(session(), path);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(path, "c:\\quenvale\\databases\\quenvale\\results.dbf");
  CloseTable(session(), table);
  expectRows(kRows);
}

// The superuser can write a 0444 file anyway, so the case only means something for an ordinary
// account.
TEST_F(RepairTest, ATableTheAccountMayNotWriteIsNotRepaired) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  prepare(kFox);
  damage([](std::string b) { return withLE32(b, 4, 70); });
  ::chmod(host(kTable).c_str(), 0444);
  TableHandle table = OpenTable(session(), win(kTable));
  EXPECT_EQ(table, nullptr);
  // No outcome is recorded, so the repair was never started for a table it could not write.
  EXPECT_FALSE(session().lastRepairOutcome(win(kTable)).has_value());
  ::chmod(host(kTable).c_str(), 0644);
  expectUntouched();
}

// Whoever holds the table or one of its files, by our engine's lock, by a flock or with a bare
// descriptor, the repair leaves every file as it was and names the holder where it can.
TEST_F(RepairTest, ADamagedTableAnotherProgramHasOpenIsNotRebuilt) {
  // Each holder is tried on the table, and a bare descriptor also on the memo file, to show the
  // check covers every one of the table's files.
  enum class Holder { kEngineMarker, kSharedFlock, kDescriptor };
  static const struct {
    const char* name;
    Holder holder;
    const char* file;
  } kCases[] = {
      {"our engine's open marker", Holder::kEngineMarker, kTable},
      {"a flock on the table", Holder::kSharedFlock, kTable},
      {"a descriptor on the table", Holder::kDescriptor, kTable},
      {"a descriptor on the memo file", Holder::kDescriptor, kMemo},
  };
  for (const auto& c : kCases) {
    // Only the results files are removed between cases, in the Quenvale and Blank folders.
    for (const char* folder : {"Databases\\Quenvale\\", "Databases\\Blank\\"}) {
      for (const char* ext : {".dbf", ".cdx", ".fpt"}) {
        std::filesystem::remove(host(std::string(folder) + "results" + ext));
      }
    }
    // A fresh session, so the outcome checked below cannot be one recorded in an earlier case.
    newSession();
    prepare(kFox);
    damage([](std::string b) { return withLE32(b, 4, 70); });
    TableHandle table = nullptr;
    std::string named;
    {
      // Both holders live only in this block and are released before the checks. Unchanged bytes
      // afterwards therefore mean the repair left the files alone while they were held.
      std::optional<testing::OtherProgramHoldsOpen> marker;
      std::optional<dbf::testing::HoldingProcess> other;
      if (c.holder == Holder::kEngineMarker) {
        marker.emplace(host(c.file));
        ASSERT_TRUE(marker->holding()) << c.name;
      } else {
        other.emplace(std::vector<std::filesystem::path>{host(c.file)},
                      c.holder == Holder::kSharedFlock
                          ? dbf::testing::HoldingProcess::How::kSharedFlock
                          : dbf::testing::HoldingProcess::How::kOpenOnly);
        ASSERT_TRUE(other->holding()) << c.name;
        // The name the holding process reports for itself, later looked for in the failure text.
        named = other->named();
      }
      table = OpenTable(session(), win(kTable));
    }
    EXPECT_EQ(table, nullptr) << c.name;
    CloseTable(session(), table);
    expectUntouched();
    auto outcome = session().lastRepairOutcome(win(kTable));
    ASSERT_TRUE(outcome.has_value()) << c.name;
    EXPECT_THAT(outcome->failure, ::testing::StartsWith("the table is in use by another program"))
        << c.name;
    // The engine-marker case never sets named, so only its failure prefix is checked.
    if (!named.empty()) {
      std::string file = std::filesystem::path(host(c.file)).filename().string();
      EXPECT_THAT(outcome->failure, ::testing::HasSubstr(named + " has " + file + " open"))
          << c.name;
    }
    // An empty backupFolder shows the repair stopped before any original was moved.
    EXPECT_TRUE(outcome->backupFolder.empty()) << c.name;
  }
}

TEST_F(RepairTest, LeftoverFixFileWithoutManifestReplacesAMissingTable) {
  prepare(kFox);
  std::string sound = readBytes(host(kTable));
  // The table is missing and only a sound results_fix.dbf is left, with no manifest in the backup
  // for it.
  std::filesystem::rename(host(kTable), host("Databases\\Quenvale\\results_fix.dbf"));
  TableHandle table = OpenTable(session(), win(kTable));
  ASSERT_NE(table, nullptr);
  CloseTable(session(), table);
  // The open puts the leftover copy in place as the table, byte for byte.
  EXPECT_EQ(readBytes(host(kTable)), sound);
}

// The manifest as the writer now makes it (paths relative to the installation, which it names
// from its own folder) and as earlier ones were (absolute host paths): the installation alone
// finds either, a read-only run only says what it would do, and a writing run puts the table back.
TEST_F(RepairTest, AnInterruptedRepairIsFoundFromTheInstallationWhateverItsManifestsPaths) {
  // A fixed stamp stands for a repair interrupted after its backup step.
  const std::string backupBelowApp = "DiagnosticInfo\\Backup\\20260101_000000\\databases\\quenvale";
  // Both manifest path styles must be found from the installation alone.
  for (bool relative : {true, false}) {
    SCOPED_TRACE(relative ? "relative paths" : "absolute paths");
    std::filesystem::remove_all(host("DiagnosticInfo"));
    prepare(kFox);
    const std::string bytes = readBytes(host(kTable));
    const std::filesystem::path backup = host(backupBelowApp) / "results.dbf";
    std::filesystem::create_directories(backup.parent_path());
    // The original is moved into the backup with state "backed-up", just as an interrupted repair
    // would leave it.
    std::filesystem::rename(host(kTable), backup);
    // Gives the relative text for relative manifests and the absolute host path otherwise.
    auto text = [&](const std::filesystem::path& p, const char* below) {
      return relative ? std::string(below) : p.string();
    };
    nlohmann::json manifest = {
        {"table", toLower(win(kTable))},
        {"hostTable", text(host(kTable), "Databases/Quenvale/results.dbf")},
        {"reason", "test"},
        {"backupFolder", win(backupBelowApp)},
        {"stamp", "2026-01-01 00:00:00"},
        {"state", "backed-up"},
        {"files",
         {{{"original", text(host(kTable), "Databases/Quenvale/results.dbf")},
           {"backup", text(backup,
                           "DiagnosticInfo/Backup/20260101_000000/databases/quenvale/"
                           "results.dbf")},
           {"existed", true},
           {"size", bytes.size()}}}},
        {"temporaries", nlohmann::json::array()},
        {"outcome", ""}};
    // From the manifest's folder, quenvale, then databases, the stamp folder, Backup and
    // DiagnosticInfo are five levels, so "../../../../.." names the installation folder.
    if (relative) manifest["installation"] = "../../../../..";
    writeBytes(backup.parent_path() / "results.repair.json", manifest.dump(2));

    // Given the installation as a Windows path, a read-only run only plans "would restore", and
    // the table stays missing.
    auto planned = recoverInstallation(env(), win(""), true);
    ASSERT_EQ(planned.size(), 1u);
    EXPECT_EQ(planned[0].action, "would restore");
    EXPECT_FALSE(std::filesystem::exists(host(kTable)));

    // The same recovery accepts the installation as a host path; this writing run moves the
    // original back and marks the manifest kRestored.
    auto done = recoverInstallation(env(), host("").string(), false);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].action, "restored");
    EXPECT_TRUE(done[0].status.isOk()) << done[0].status.toString();
    EXPECT_EQ(readBytes(host(kTable)), bytes);
    auto after = readManifest(env(), backup.parent_path() / "results.repair.json");
    ASSERT_TRUE(after.isOk());
    EXPECT_EQ(after->state, RepairState::kRestored);
    // A kRestored manifest is finished, so a third run finds nothing to do.
    EXPECT_TRUE(recoverInstallation(env(), win(""), false).empty()) << "nothing is left to do";
  }
}

}  // namespace
}  // namespace veldiag::tablestore
