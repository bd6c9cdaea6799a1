// The seven checks and their order, one table at a time through CheckTable, over tables written
// from the built-in definitions; the blank-row rule and its fix; the backups fixes take.
#include "diagnosis/table_checks.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "base/text.h"
#include "dbf/testing/holding_process.h"
#include "diagnosis/diagnosis_test_fixture.h"
#include "diagnosis/fix_backup.h"
#include "diagnosis/location_class.h"
#include "diagnosis/problem_row.h"
#include "platform/testing/test_env.h"
#include "platform/testing/test_folder.h"
#include "schema/schema.h"
#include "tablestore/field_routines.h"
#include "tablestore/repair_manifest.h"
#include "tablestore/table_open.h"

namespace veldiag::diagnosis {
namespace {

using testing::DiagnosisTest;

TEST(BlankKeyTest, NumericValueOfTheKeyAndOfEachPiece) {
  static const struct {
    const char* key;
    bool blank;
  } kCases[] = {
      {"       ", true},  {"", true},         {"0      ", true}, {"0000012", false},
      {"abc 5  ", false}, {"abc    ", true},  {"0 0 0  ", true}, {"1 2    ", false},
      {"<null>", false},  {"0 abc 7", false}, {"-0     ", true}, {"x1     ", true},
      {"E2     ", true},
  };
  for (const auto& c : kCases) EXPECT_EQ(IsBlankKey(c.key, "<null>"), c.blank) << c.key;
}

class LocationOfFolderTest : public DiagnosisTest {};

TEST_F(LocationOfFolderTest, MarkerFilesInTheirOrder) {
  static const struct {
    const char* folder;
    std::vector<const char*> markers;
    int32_t expected;
  } kCases[] = {
      {"C1", {"course.ini"}, 4},
      {"A1", {"area.ini"}, 3},
      {"B1", {"brand.ini"}, 2},
      {"CB", {"brand.ini", "course.ini"}, 4},
      {"AB", {"brand.ini", "area.ini"}, 3},
      {"N1", {"other.ini"}, 6},
  };
  for (const auto& c : kCases) {
    for (const char* m : c.markers) putFile(std::string(c.folder) + "\\" + m);
    EXPECT_EQ(LocationOfFolder(env(), dbWin(c.folder)), c.expected) << c.folder;
    EXPECT_EQ(LocationOfFolder(env(), toLower(dbWin(c.folder)) + "\\"), c.expected) << c.folder;
  }
  EXPECT_EQ(LocationOfFolder(env(), dbWin("MISSING")), 6);
}

struct CheckCase {
  const char* what;
  std::function<void(DiagnosisTest&)> setup;
  const char* path;  // below Databases\Quenvale
  bool autoRepair;
  const char* message;  // "" = no problem recorded
  int32_t repair;
  bool critical;
};

class CheckTableTest : public DiagnosisTest {};

TEST_F(CheckTableTest, FirstProblemOfEachTable) {
  const std::vector<CheckCase> cases = {
      {"deprecated, repair off", [](DiagnosisTest& t) { t.writeSchemaTable("topic.dbf", {{"A"}}); },
       "topic.dbf", false, kDeprecatedText, kNoRepair, false},
      {"deprecated, repair on", [](DiagnosisTest& t) { t.writeSchemaTable("topic.dbf", {{"A"}}); },
       "topic.dbf", true, kDeprecatedText, kRemoved, false},
      {"deprecated, unopenable, repair on",
       [](DiagnosisTest& t) { t.putFile("topic.dbf", "garbage"); }, "topic.dbf", true,
       kDeprecatedText, kNoRepair, false},
      {"status, unopenable, repair on",
       [](DiagnosisTest& t) { t.putFile("status.dbf", "garbage"); }, "status.dbf", true,
       kDeprecatedText, kRemoved, false},
      {"copy of a table", [](DiagnosisTest& t) { t.writeOtherTable("Copy of users.dbf"); },
       "Copy of users.dbf", true, kIgnoreText, kNoRepair, false},
      {"unknown table", [](DiagnosisTest& t) { t.writeOtherTable("backup.dbf"); }, "backup.dbf",
       true, kUnknownText, kNoRepair, false},
      {"unknown table in a copy folder",
       [](DiagnosisTest& t) { t.writeOtherTable("Old COPY\\backup.dbf"); }, "Old COPY\\backup.dbf",
       false, kIgnoreText, kNoRepair, false},
      {"unknown copy that does not open",
       [](DiagnosisTest& t) { t.putFile("copy.dbf", "garbage"); }, "copy.dbf", false, kUnknownText,
       kNoRepair, false},
      {"brand table in a course folder",
       [](DiagnosisTest& t) {
         t.putFile("MATH\\course.ini");
         t.putFile("MATH\\brand.ini");
         t.writeSchemaTable("MATH\\users.dbf", {{"U1", "Ann", "pw", "F"}});
       },
       "MATH\\users.dbf", true, kWrongLocationText, kNoRepair, false},
      {"schema table that does not open",
       [](DiagnosisTest& t) {
         t.putFile("MATH\\course.ini");
         t.putFile("MATH\\exams.dbf", "garbage");
       },
       "MATH\\exams.dbf", true, kOpenFailText, kNoRepair, true},
      {"table missing a field",
       [](DiagnosisTest& t) {
         t.putFile("MATH\\course.ini");
         t.writeSchemaTable("MATH\\attributes.dbf", {{"K"}}, {"picturepos"});
       },
       "MATH\\attributes.dbf", true, kNotUpToDateText, kNoRepair, true},
      {"memoattributes is never compared",
       [](DiagnosisTest& t) {
         t.putFile("MATH\\course.ini");
         t.writeSchemaTable("MATH\\memoattributes.dbf", {{"T", "I", "K"}}, {"attr_key"});
       },
       "MATH\\memoattributes.dbf", true, "", kNoRepair, false},
      {"skipped table, whatever its content",
       [](DiagnosisTest& t) { t.putFile("mathanswers.dbf", "garbage"); }, "mathanswers.dbf", true,
       "", kNoRepair, false},
  };
  for (const CheckCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(dbHost(""));
    std::filesystem::create_directories(dbHost(""));
    c.setup(*this);
    size_t before = run().problems.size();
    CheckTable(run(), dbWin(c.path), c.autoRepair);
    EXPECT_EQ(run().store.openTableCount(), 0u);
    EXPECT_EQ(run().current.table, nullptr);
    if (std::string(c.message).empty()) {
      EXPECT_EQ(run().problems.size(), before);
      continue;
    }
    ASSERT_EQ(run().problems.size(), before + 1);
    const TableProblem& p = run().problems.back();
    EXPECT_EQ(p.Message, c.message);
    EXPECT_EQ(p.Repair, c.repair);
    EXPECT_EQ(p.Critical, c.critical);
    EXPECT_EQ(p.FilePath, dbWin(c.path));
    bool removed = c.repair == kRemoved;
    EXPECT_EQ(std::filesystem::exists(dbHost(c.path)), !removed);
  }
}

TEST_F(CheckTableTest, RemovedTableIsBackedUpAndCanBeRestored) {
  writeSchemaTable("topic.dbf", {{"A"}});
  putFile("topic.cdx", "index bytes");
  std::string dbf = platform::testing::readBytes(dbHost("topic.dbf"));
  CheckTable(run(), dbWin("topic.dbf"), true);
  ASSERT_EQ(run().problems.back().Repair, kRemoved);
  EXPECT_FALSE(std::filesystem::exists(dbHost("topic.dbf")));
  EXPECT_TRUE(std::filesystem::exists(dbHost("topic.cdx")));  // only the data file goes
  ASSERT_EQ(run().store.backupsWritten().size(), 1u);
  auto manifests = tablestore::findManifests(env(), tablestore::backupRoot(installation()));
  ASSERT_EQ(manifests.size(), 1u);
  auto manifest = tablestore::readManifest(env(), manifests[0]);
  ASSERT_TRUE(manifest.isOk());
  EXPECT_EQ(manifest.value().state, tablestore::RepairState::kDone);
  ASSERT_TRUE(tablestore::restoreOriginals(env(), manifest.value()).isOk());
  EXPECT_EQ(platform::testing::readBytes(dbHost("topic.dbf")), dbf);
}

class BlankRowsTest : public DiagnosisTest {
 protected:
  // Opens MATH\exams.dbf holding one row per exam id and makes it the current table.
  void openExams(const std::vector<std::string>& ids) {
    std::vector<tablestore::testing::Row> rows;
    for (const std::string& id : ids) rows.push_back({id, "U1", "N1"});
    writeSchemaTable("MATH\\exams.dbf", rows);
    tablestore::TableHandle table = tablestore::OpenTable(run().store, dbWin("MATH\\exams.dbf"));
    ASSERT_NE(table, nullptr);
    setCurrent(schema::GetTableDefinition("exams"), table, dbWin("MATH\\exams.dbf"));
  }
  std::vector<std::string> remainingIds() {
    std::vector<std::string> ids;
    for (const auto& row : tablestore::testing::readTable(dbHost("MATH\\exams.dbf")).rows) {
      ids.push_back(row[0]);
    }
    return ids;
  }
};

TEST_F(BlankRowsTest, FindsBlankKeysAndDeletesOnlyThem) {
  openExams({"", "0000012", "0", "abc 5", "", "0000020"});
  TV_BlankRows check;
  EXPECT_EQ(check.Validate(run(), run().current).message, kBlankRowsText);
  EXPECT_EQ(check.BlankRowNumbers(), (std::vector<int32_t>{1, 3, 5}));
  EXPECT_EQ(check.PlannedFix(run().current), "would delete 3 blank rows");
  EXPECT_EQ(check.FixTable(run(), run().current), std::optional<bool>(true));
  tablestore::CloseTable(run().store, run().current.table);
  EXPECT_EQ(remainingIds(), (std::vector<std::string>{"0000012", "abc 5", "0000020"}));
  EXPECT_EQ(run().store.backupsWritten().size(), 1u);
}

TEST_F(BlankRowsTest, ListIsRenewedByEveryValidation) {
  openExams({"", "0000001"});
  TV_BlankRows check;
  EXPECT_EQ(check.Validate(run(), run().current).message, kBlankRowsText);
  tablestore::CloseTable(run().store, run().current.table);
  openExams({"0000001", "0000020"});
  EXPECT_EQ(check.Validate(run(), run().current).message, "");
  EXPECT_TRUE(check.BlankRowNumbers().empty());
  tablestore::CloseTable(run().store, run().current.table);
}

TEST_F(BlankRowsTest, TableWithoutKeyNeverHasBlankRows) {
  putFile("MATH\\course.ini");
  writeSchemaTable("MATH\\rftables.dbf", {{"", "", ""}});
  tablestore::TableHandle table = tablestore::OpenTable(run().store, dbWin("MATH\\rftables.dbf"));
  ASSERT_NE(table, nullptr);
  setCurrent(schema::GetTableDefinition("rftables"), table, dbWin("MATH\\rftables.dbf"));
  TV_BlankRows check;
  EXPECT_EQ(check.Validate(run(), run().current).message, "");
  tablestore::CloseTable(run().store, run().current.table);
}

TEST_F(BlankRowsTest, KeyThatCannotBeComputedFindsNoBlankRow) {
  openExams({"", "0000012", ""});
  static const char* const kKeyNames[] = {"nosuchtag", "user_id"};
  for (const char* keyName : kKeyNames) {
    schema::TableDefinition definition = schema::GetTableDefinition("exams");
    definition.KeyName = keyName;
    for (schema::TagDefinition& tag : definition.Tags) {
      if (veldiag::toLower(tag.Name) == keyName) tag.Expression = "nosuchfield";
    }
    setCurrent(definition, run().current.table, dbWin("MATH\\exams.dbf"));
    TV_BlankRows check;
    EXPECT_EQ(check.Validate(run(), run().current).message, "") << keyName;
    EXPECT_TRUE(check.BlankRowNumbers().empty()) << keyName;
    EXPECT_EQ(check.FixTable(run(), run().current), std::optional<bool>(false)) << keyName;
  }
  tablestore::CloseTable(run().store, run().current.table);
  EXPECT_EQ(remainingIds(), (std::vector<std::string>{"", "0000012", ""}));
}

// Another program has exams open (by our engine's open marker, by a flock, or with a bare
// descriptor): the blank rows would be packed away, which replaces the file, so not a row is
// touched, no backup is taken, the fix is no repair and says who holds the table.
TEST_F(BlankRowsTest, ATableAnotherProgramHoldsIsLeftAsItWas) {
  enum class Holder { kEngineMarker, kSharedFlock, kDescriptor };
  static const struct {
    const char* name;
    Holder holder;
  } kCases[] = {
      {"our engine's open marker", Holder::kEngineMarker},
      {"a flock", Holder::kSharedFlock},
      {"a descriptor", Holder::kDescriptor},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dbHost(""));
    std::filesystem::create_directories(dbHost(""));
    openExams({"", "0000012"});
    std::string before = platform::testing::readBytes(dbHost("MATH\\exams.dbf"));
    size_t backups = run().store.backupsWritten().size();
    {
      std::optional<tablestore::testing::OtherProgramHoldsOpen> marker;
      std::optional<dbf::testing::HoldingProcess> other;
      if (c.holder == Holder::kEngineMarker) {
        marker.emplace(dbHost("MATH\\exams.dbf"));
        ASSERT_TRUE(marker->holding());
      } else {
        other.emplace(std::vector<std::filesystem::path>{dbHost("MATH\\exams.dbf")},
                      c.holder == Holder::kSharedFlock
                          ? dbf::testing::HoldingProcess::How::kSharedFlock
                          : dbf::testing::HoldingProcess::How::kOpenOnly);
        ASSERT_TRUE(other->holding());
      }
      TV_BlankRows check;
      EXPECT_EQ(check.Validate(run(), run().current).message, kBlankRowsText);
      EXPECT_EQ(check.FixTable(run(), run().current), std::optional<bool>(false));
      EXPECT_NE(check.FixFailure().find("in use by another program"), std::string::npos)
          << check.FixFailure();
      if (other) {
        EXPECT_NE(check.FixFailure().find(other->named() + " has exams.dbf open"),
                  std::string::npos)
            << check.FixFailure();
      }
    }
    tablestore::CloseTable(run().store, run().current.table);
    EXPECT_EQ(platform::testing::readBytes(dbHost("MATH\\exams.dbf")), before);
    EXPECT_EQ(remainingIds(), (std::vector<std::string>{"", "0000012"}));
    EXPECT_EQ(run().store.backupsWritten().size(), backups);
  }
}

// An obsolete table another program still has open is not removed: the row says what was not
// done and why, and the file is still there as it was.
TEST_F(CheckTableTest, AnObsoleteTableAnotherProgramHoldsIsNotRemoved) {
  for (auto how : {dbf::testing::HoldingProcess::How::kSharedFlock,
                   dbf::testing::HoldingProcess::How::kOpenOnly}) {
    std::filesystem::remove_all(dbHost(""));
    std::filesystem::create_directories(dbHost(""));
    writeSchemaTable("topic.dbf", {{"A"}});
    std::string before = platform::testing::readBytes(dbHost("topic.dbf"));
    dbf::testing::HoldingProcess other({dbHost("topic.dbf")}, how);
    ASSERT_TRUE(other.holding());
    CheckTable(run(), dbWin("topic.dbf"), true);
    const TableProblem& p = run().problems.back();
    EXPECT_EQ(p.Message, kDeprecatedText);
    EXPECT_EQ(p.Repair, kNoRepair);
    EXPECT_EQ(p.FixFailure,
              "the table is in use by another program: " + other.named() + " has topic.dbf open");
    EXPECT_EQ(platform::testing::readBytes(dbHost("topic.dbf")), before);
  }
}

TEST(CheckPropertiesTest, ConstantsOfEachCheckInRunningOrder) {
  static const struct {
    bool canFix;
    int32_t action;
    bool critical;
  } kExpected[] = {{true, 3, false}, {false, 0, false}, {false, 0, false}, {false, 0, true},
                   {false, 0, true}, {true, 2, true},   {false, 2, true}};
  auto checks = MakeValidators();
  ASSERT_EQ(checks.size(), 7u);
  for (size_t i = 0; i < checks.size(); ++i) {
    EXPECT_EQ(checks[i]->CanFixAutomatically(), kExpected[i].canFix) << i;
    EXPECT_EQ(checks[i]->RepairAction(), kExpected[i].action) << i;
    EXPECT_EQ(checks[i]->CriticalError(), kExpected[i].critical) << i;
  }
  EXPECT_EQ(dynamic_cast<TV_Deprecated*>(checks[0].get()) != nullptr, true);
  EXPECT_EQ(dynamic_cast<TV_DuplicateRows*>(checks[6].get()) != nullptr, true);
  RunSession run(
      fileaccess::Installation::atAppPath("C:\\Quenvale", platform::testing::systemEnv()));
  EXPECT_FALSE(checks[6]->Validate(run, run.current).found());
  EXPECT_EQ(checks[6]->FixTable(run, run.current), std::nullopt);
}

}  // namespace
}  // namespace veldiag::diagnosis
