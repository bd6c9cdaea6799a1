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
#include <optional>

#include "dbf/dbf_layout.h"
#include "dbf/holding_process.h"
#include "platform/fault_injection.h"
#include "platform/host.h"
#include "tablestore/field_routines.h"
#include "tablestore/repair_file_ops.h"
#include "tablestore/repair_manifest.h"
#include "tablestore/repair_recovery.h"
#include "tablestore/table_open.h"
#include "tablestore/testing/table_store_fixture.h"

namespace veldiag::tablestore {
namespace {

using testing::fileBytes;
using testing::putBytes;
using testing::Row;
using testing::withByte;
using testing::withLE16;
using testing::withLE32;

dbf::FieldInfo field(const char* name, char type, int length, int decimals = 0) {
  dbf::FieldInfo f;
  f.name = name;
  f.type = type;
  f.length = length;
  f.decimals = decimals;
  return f;
}

dbf::TableLayout resultsLayout(dbf::TableLayout::Format format) {
  dbf::TableLayout layout;
  layout.format = format;
  layout.fields = {field("ID", 'C', 7), field("NAME", 'C', 12), field("SCORE", 'N', 5),
                   field("NOTE", 'M', 0)};
  return layout;
}

const std::vector<Row> kRows = {
    {"A000001", "Ann", "10", "first memo"},    {"A000002", "Bob", "20", ""},
    {"A000003", "Cyd", "30", "third\r\nmemo"}, {"A000004", "Dee", "40", ""},
    {"A000005", "Eve", "50", "fifth"},         {"A000006", "Fay", "60", "sixth memo"},
};

constexpr const char* kTable = "Databases\\Quenvale\\results.dbf";
constexpr const char* kMemo = "Databases\\Quenvale\\results.fpt";
constexpr const char* kTemplate = "Databases\\Blank\\results.dbf";

std::vector<Row> rowsExcept(const std::vector<size_t>& gone) {
  std::vector<Row> out;
  for (size_t i = 0; i < kRows.size(); ++i) {
    if (std::find(gone.begin(), gone.end(), i) == gone.end()) out.push_back(kRows[i]);
  }
  return out;
}

class RepairTest : public testing::TableStoreTest {
 protected:
  // The damaged table, its template and what the repair must bring back.
  void prepare(dbf::TableLayout::Format format, const std::vector<size_t>& deleted = {}) {
    testing::writeTable(host(kTable), resultsLayout(format), kRows, deleted);
    testing::writeTable(host(kTemplate), resultsLayout(format), {});
    m_headerLength = testing::le16At(fileBytes(host(kTable)), dbf::kHeaderLengthOffset);
    m_recordLength = testing::le16At(fileBytes(host(kTable)), dbf::kRecordLengthOffset);
  }
  void damage(const std::function<std::string(std::string)>& how) {
    putBytes(host(kTable), how(fileBytes(host(kTable))));
    m_damaged = fileBytes(host(kTable));
    m_memo = fileBytes(host(kMemo));
  }
  // The table is exactly as it was found, and no temporary is left.
  void expectUntouched() {
    EXPECT_EQ(fileBytes(host(kTable)), m_damaged);
    EXPECT_EQ(fileBytes(host(kMemo)), m_memo);
    for (const char* leftover : {"results_fix.dbf", "results_fix.fpt", "results_fix.cdx"}) {
      EXPECT_FALSE(std::filesystem::exists(host(std::string("Databases\\Quenvale\\") + leftover)))
          << leftover;
    }
  }
  void expectRows(const std::vector<Row>& rows) {
    std::string reason;
    testing::TableContents got = testing::readTable(host(kTable), &reason);
    ASSERT_FALSE(got.fieldNames.empty()) << reason;
    EXPECT_EQ(got.rows, rows);
  }
  size_t recordOffset(size_t index) const { return m_headerLength + index * m_recordLength; }

  uint16_t m_headerLength = 0;
  uint16_t m_recordLength = 0;
  std::string m_damaged;
  std::string m_memo;
};

struct DamageCase {
  const char* name;
  dbf::TableLayout::Format format;
  std::vector<size_t> deleted;  // rows written deleted
  // Damages the bytes; hl = header length, rl = record length of the sound table.
  std::function<std::string(std::string, size_t hl, size_t rl)> damage;
  std::vector<size_t> lost;  // rows the table cannot bring back (deleted or cut)
  int32_t cut;               // records reported lost at the end
};

const auto kFox = dbf::TableLayout::Format::kFoxPro2;
const auto kVisual = dbf::TableLayout::Format::kVisualFoxPro;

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
       for (size_t i = 32; i < 96; ++i) b[i] = char(0xEE);
       return withLE32(b, 4, 0);
     },
     {},
     0},
    {"field descriptors overwritten, memo pointers in 4 bytes",
     kVisual,
     {},
     [](std::string b, size_t, size_t) {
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

TEST_F(RepairTest, EveryKindOfDamageGivesBackEveryWholeLiveRecord) {
  for (const DamageCase& c : kDamageCases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(host("Databases\\Quenvale"));
    std::filesystem::remove_all(host("DiagnosticInfo"));
    prepare(c.format, c.deleted);
    damage([&](std::string b) { return c.damage(b, m_headerLength, m_recordLength); });

    TableHandle table = OpenTable(win(kTable));
    ASSERT_NE(table, nullptr) << lastRepairOutcome(win(kTable)).value_or(RepairOutcome{}).failure;
    EXPECT_EQ(TableFileName(table), win(kTable));
    CloseTable(table);
    expectRows(rowsExcept(c.lost));

    auto outcome = lastRepairOutcome(win(kTable));
    ASSERT_TRUE(outcome.has_value());
    EXPECT_TRUE(outcome->repaired) << outcome->failure;
    EXPECT_EQ(outcome->recordsCopied, int32_t(kRows.size() - c.lost.size()));
    EXPECT_EQ(outcome->recordsLost, c.cut);
    // The damaged originals are kept, byte for byte.
    auto backup = platform::resolveWindowsPath(outcome->backupFolder);
    ASSERT_TRUE(backup.isOk());
    EXPECT_EQ(fileBytes(*backup / "results.dbf"), m_damaged);
    EXPECT_EQ(fileBytes(*backup / "results.fpt"), m_memo);
    auto manifest = readManifest(*backup / "results.repair.json");
    ASSERT_TRUE(manifest.isOk());
    EXPECT_EQ(manifest->state, RepairState::kDone);
    EXPECT_FALSE(std::filesystem::exists(host("Databases\\Quenvale\\results_fix.dbf")));
  }
}

TEST_F(RepairTest, BackupLiesBelowTheInstallationWithTheTablesFolders) {
  prepare(kFox);
  damage([](std::string b) { return withLE32(b, 4, 77); });
  TableHandle table = OpenTable(win(kTable));
  ASSERT_NE(table, nullptr);
  CloseTable(table);
  auto outcome = lastRepairOutcome(win(kTable));
  ASSERT_TRUE(outcome.has_value());
  EXPECT_THAT(
      outcome->backupFolder,
      ::testing::MatchesRegex(
          R"(C:\\Quenvale\\DiagnosticInfo\\Backup\\[0-9]{8}_[0-9]{6}\\databases\\quenvale)"));
  EXPECT_EQ(outcome->recordsFound, int32_t(kRows.size()));
}

// The originals move into the backup by renaming; a backup folder on another file system (here
// the DiagnosticInfo folder linked into /dev/shm) cannot take a rename, and the files are
// copied there instead.
TEST_F(RepairTest, BackupOnAnotherFileSystemIsCopied) {
  std::filesystem::path elsewhere = "/dev/shm";
  struct stat shm {
  }, tree{};
  if (::stat(elsewhere.c_str(), &shm) != 0 || ::stat(m_tree.path().c_str(), &tree) != 0 ||
      shm.st_dev == tree.st_dev || ::access(elsewhere.c_str(), W_OK) != 0) {
    GTEST_SKIP() << "no second writable file system at /dev/shm";
  }
  std::string pattern = (elsewhere / "veldiag_backup_XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  struct Removed {
    std::filesystem::path path;
    ~Removed() { std::filesystem::remove_all(path); }
  } other{pattern};
  std::filesystem::create_symlink(other.path, host("DiagnosticInfo"));
  prepare(kFox);
  damage([](std::string b) { return withLE32(b, 4, 77); });
  TableHandle table = OpenTable(win(kTable));
  ASSERT_NE(table, nullptr);
  CloseTable(table);
  expectRows(kRows);
  auto outcome = lastRepairOutcome(win(kTable));
  ASSERT_TRUE(outcome.has_value());
  EXPECT_TRUE(outcome->repaired) << outcome->failure;
  auto backup = platform::resolveWindowsPath(outcome->backupFolder);
  ASSERT_TRUE(backup.isOk());
  EXPECT_EQ(fileBytes(*backup / "results.dbf"), m_damaged);
  EXPECT_EQ(fileBytes(*backup / "results.fpt"), m_memo);
  EXPECT_TRUE(std::filesystem::equivalent(backup->parent_path().parent_path().parent_path(),
                                          other.path / "Backup"));
}

TEST_F(RepairTest, TableWithoutMemoFieldsIsRebuiltWithoutAMemoFile) {
  dbf::TableLayout layout = resultsLayout(kFox);
  layout.fields.pop_back();
  std::vector<Row> rows;
  for (const Row& r : kRows) rows.push_back(Row(r.begin(), r.begin() + 3));
  rows[2][1] = "";
  testing::writeTable(host(kTable), layout, rows, {4});
  testing::writeTable(host(kTemplate), layout, {});
  putBytes(host(kTable), withLE32(fileBytes(host(kTable)), 4, 3));
  TableHandle table = OpenTable(win(kTable));
  ASSERT_NE(table, nullptr);
  CloseTable(table);
  rows[2][1] = "0";  // a blank character field gets "0" as in the record copy
  rows.erase(rows.begin() + 4);
  expectRows(rows);
  EXPECT_FALSE(std::filesystem::exists(host(kMemo)));
}

TEST_F(RepairTest, MissingMemoFileStillBringsBackTheRecords) {
  prepare(kFox);
  damage([](std::string b) { return withLE32(b, 4, 77); });
  std::filesystem::remove(host(kMemo));
  TableHandle table = OpenTable(win(kTable));
  ASSERT_NE(table, nullptr);
  CloseTable(table);
  std::vector<Row> rows = kRows;
  for (auto& r : rows) r[3] = "";
  expectRows(rows);
  auto outcome = lastRepairOutcome(win(kTable));
  ASSERT_TRUE(outcome.has_value());
  EXPECT_FALSE(outcome->notes.empty());
}

TEST_F(RepairTest, TemplateWithAFieldMoreOrLess) {
  struct Case {
    const char* name;
    std::vector<dbf::FieldInfo> templateFields;
    std::vector<std::string> dropped;
    std::vector<std::string> leftBlank;
    std::function<Row(const Row&)> expected;
  } cases[] = {
      {"template gained a field",
       {field("ID", 'C', 7), field("NAME", 'C', 12), field("SCORE", 'N', 5), field("NOTE", 'M', 0),
        field("EXTRA", 'C', 5)},
       {},
       {"EXTRA"},
       [](const Row& r) {
         Row out = r;
         if (out[1].empty()) out[1] = "0";  // a matched character field left blank
         out.push_back("");
         return out;
       }},
      {"template lost a field",
       {field("ID", 'C', 7), field("NAME", 'C', 12), field("SCORE", 'N', 5)},
       {"NOTE"},
       {},
       [](const Row& r) {
         Row out(r.begin(), r.begin() + 3);
         if (out[1].empty()) out[1] = "0";
         return out;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(host("Databases"));
    std::vector<Row> rows = kRows;
    rows[1][1] = "";  // a blank name
    testing::writeTable(host(kTable), resultsLayout(kFox), rows);
    dbf::TableLayout blank;
    blank.fields = c.templateFields;
    testing::writeTable(host(kTemplate), blank, {});
    putBytes(host(kTable), withLE32(fileBytes(host(kTable)), 4, 1000));

    TableHandle table = OpenTable(win(kTable));
    ASSERT_NE(table, nullptr);
    CloseTable(table);
    std::vector<Row> expected;
    for (const Row& r : rows) expected.push_back(c.expected(r));
    expectRows(expected);
    auto outcome = lastRepairOutcome(win(kTable));
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->fieldsDropped, c.dropped);
    EXPECT_EQ(outcome->fieldsLeftBlank, c.leftBlank);
  }
}

TEST_F(RepairTest, TemplateWithRecordsIsEmptiedInACopyAndLeftAsItWas) {
  prepare(kFox);
  testing::writeTable(host(kTemplate), resultsLayout(kFox), {kRows[0], kRows[1]});
  std::string templateBytes = fileBytes(host(kTemplate));
  damage([](std::string b) { return withLE16(b, 8, 5); });
  TableHandle table = OpenTable(win(kTable));
  ASSERT_NE(table, nullptr);
  CloseTable(table);
  expectRows(kRows);
  EXPECT_EQ(fileBytes(host(kTemplate)), templateBytes);
  EXPECT_FALSE(std::filesystem::exists(host("Databases\\Blank\\_results.dbf")));
}

TEST_F(RepairTest, FailuresLeaveTheTableAsItWasFound) {
  struct Case {
    const char* name;
    std::function<void(RepairTest&)> setUp;
    std::string failure;
  } cases[] = {
      {"no template at all", [](RepairTest& t) { std::filesystem::remove(t.host(kTemplate)); },
       "Can't open blank table"},
      {"template that does not open",
       [](RepairTest& t) { putBytes(t.host(kTemplate), "not a table"); }, "Can't open blank table"},
      {"no salvageable record",
       [](RepairTest& t) {
         testing::writeTable(t.host(kTable), resultsLayout(kFox), kRows, {0, 1, 2, 3, 4, 5});
         putBytes(t.host(kTable), withLE32(fileBytes(t.host(kTable)), 4, 50));
       },
       "Could not determine record count"},
      {"file shorter than its header",
       [](RepairTest& t) { putBytes(t.host(kTable), fileBytes(t.host(kTable)).substr(0, 40)); },
       "Could not determine record count"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(host("Databases"));
    std::filesystem::remove_all(host("DiagnosticInfo"));
    prepare(kFox);
    damage([](std::string b) { return withLE32(b, 4, 70); });
    c.setUp(*this);
    m_damaged = fileBytes(host(kTable));

    TableHandle table = OpenTable(win(kTable));
    EXPECT_EQ(table, nullptr);
    expectUntouched();
    auto outcome = lastRepairOutcome(win(kTable));
    ASSERT_TRUE(outcome.has_value());
    EXPECT_FALSE(outcome->repaired);
    EXPECT_EQ(outcome->failure, c.failure);
    EXPECT_FALSE(EngineContext().errOff());
  }
}

TEST_F(RepairTest, EveryFailedFileOperationLeavesTheTableRepairedOrUntouched) {
  int failures = 0;
  for (int n = 1;; ++n) {
    SCOPED_TRACE("failing file operation " + std::to_string(n));
    std::filesystem::remove_all(host("Databases"));
    std::filesystem::remove_all(host("DiagnosticInfo"));
    prepare(kFox, {0});
    damage([](std::string b) { return withLE16(b, 10, 9); });
    platform::failFileOperation(n);
    std::string path = win(kTable);
    RepairOutcome outcome;
    TableHandle table = RepairTable(path, &outcome);
    platform::failFileOperation(0);
    if (table != nullptr) {
      CloseTable(table);
      expectRows(rowsExcept({0}));
      break;  // the failure came after the last operation: the repair went through
    }
    ++failures;
    expectUntouched();
    if (HasFailure()) break;
  }
  EXPECT_GT(failures, 5);
}

// The host fails from the nth operation of a kind on, for everything (engine included), as a
// full disk or a dying one would: the repair does not get through, and the table's files are as
// they were found, byte for byte. Where the failing host also kept the repair from putting the
// originals back, they wait in the backup, and the recovery the next run starts with puts them
// back once the host works again; only a manifest that reached "rebuilt" on disk before the
// failure keeps the rebuilt table (every live record) instead.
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
      {
        platform::ScopedFaultInjection failing(c.point, n, c.err, /*failFromThenOn=*/true);
        std::string path = win(kTable);
        table = RepairTable(path, &outcome);
      }
      if (table != nullptr) {
        CloseTable(table);
        expectRows(rowsExcept({0}));
        break;  // the nth operation came after the last one: the repair went through
      }
      ++failures;
      bool keptRebuilt = false;
      if (fileBytes(host(kTable)) != m_damaged || fileBytes(host(kMemo)) != m_memo) {
        for (const RecoveryAction& a : recoverTable(win(kTable), true)) {
          keptRebuilt = keptRebuilt || a.action == "completed";
        }
      }
      if (keptRebuilt) {
        EXPECT_EQ(c.point, platform::FaultPoint::kAny);
        expectRows(rowsExcept({0}));
      } else {
        expectUntouched();
      }
      if (HasFailure()) return;
    }
    EXPECT_GT(failures, 5) << c.name;
  }
}

TEST_F(RepairTest, UpperCasePathIsRepairedUnderItsLowerCaseName) {
  prepare(kFox);
  damage([](std::string b) { return withLE32(b, 4, 70); });
  std::string path = "C:\\QUENVALE\\DATABASES\\QUENVALE\\RESULTS.DBF";
  TableHandle table = RepairTable(path);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(path, "c:\\quenvale\\databases\\quenvale\\results.dbf");
  CloseTable(table);
  expectRows(kRows);
}

TEST_F(RepairTest, ATableTheAccountMayNotWriteIsNotRepaired) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  prepare(kFox);
  damage([](std::string b) { return withLE32(b, 4, 70); });
  ::chmod(host(kTable).c_str(), 0444);
  TableHandle table = OpenTable(win(kTable));
  EXPECT_EQ(table, nullptr);
  EXPECT_FALSE(lastRepairOutcome(win(kTable)).has_value());
  ::chmod(host(kTable).c_str(), 0644);
  expectUntouched();
}

// Whoever holds the table or one of its files, by our engine's lock, by a flock or with a bare
// descriptor, the repair leaves every file as it was and names the holder where it can.
TEST_F(RepairTest, ADamagedTableAnotherProgramHasOpenIsNotRebuilt) {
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
    for (const char* folder : {"Databases\\Quenvale\\", "Databases\\Blank\\"}) {
      for (const char* ext : {".dbf", ".cdx", ".fpt"}) {
        std::filesystem::remove(host(std::string(folder) + "results" + ext));
      }
    }
    forgetRepairOutcomes();
    prepare(kFox);
    damage([](std::string b) { return withLE32(b, 4, 70); });
    TableHandle table = nullptr;
    std::string named;
    {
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
        named = other->named();
      }
      table = OpenTable(win(kTable));
    }
    EXPECT_EQ(table, nullptr) << c.name;
    CloseTable(table);
    expectUntouched();
    auto outcome = lastRepairOutcome(win(kTable));
    ASSERT_TRUE(outcome.has_value()) << c.name;
    EXPECT_THAT(outcome->failure, ::testing::StartsWith("the table is in use by another program"))
        << c.name;
    if (!named.empty()) {
      std::string file = std::filesystem::path(host(c.file)).filename().string();
      EXPECT_THAT(outcome->failure, ::testing::HasSubstr(named + " has " + file + " open"))
          << c.name;
    }
    EXPECT_TRUE(outcome->backupFolder.empty()) << c.name;
  }
}

TEST_F(RepairTest, LeftoverFixFileWithoutManifestReplacesAMissingTable) {
  prepare(kFox);
  std::string sound = fileBytes(host(kTable));
  std::filesystem::rename(host(kTable), host("Databases\\Quenvale\\results_fix.dbf"));
  TableHandle table = OpenTable(win(kTable));
  ASSERT_NE(table, nullptr);
  CloseTable(table);
  EXPECT_EQ(fileBytes(host(kTable)), sound);
}

}  // namespace
}  // namespace veldiag::tablestore
