// The check of a whole installation through the core's entry: the missing database folder, the
// report's counts and backups against what is on disk, a stop between two tables, and two checks
// of two installations at once in two threads, each with its own session and its own rows.
#include "diagnosis/check_installation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "base/text.h"
#include "diagnosis/diagnosis_test_fixture.h"
#include "diagnosis/table_checks.h"
#include "platform/testing/test_folder.h"
#include "tablestore/repair_backup.h"
#include "tablestore/repair_manifest.h"

namespace veldiag::diagnosis {
namespace {

using testing::DiagnosisTest;

class CheckInstallationTest : public DiagnosisTest {
 protected:
  // A second installation beside the fixture's, at C:\Other.
  fileaccess::Installation other() {
    std::filesystem::create_directories(host("../Other/Databases/Quenvale"));
    std::filesystem::create_directories(host("../Other/Databases/Blank"));
    return fileaccess::Installation::atAppPath("C:\\Other", env());
  }
  static std::string otherDbWin(const std::string& belowDb) {
    return "C:\\Other\\Databases\\Quenvale\\" + belowDb;
  }

  // "file|message|action" of every row, in order.
  static std::vector<std::string> rowsOf(const CheckReport& report) {
    std::vector<std::string> rows;
    for (const TableProblem& p : report.problems) {
      rows.push_back(p.FilePath + "|" + p.Message + "|" + ActionTakenText(p.Repair));
    }
    return rows;
  }
};

TEST_F(CheckInstallationTest, AnInstallationWithoutItsDatabaseFolderIsNotFound) {
  auto report = checkInstallation(fileaccess::Installation::atAppPath("C:\\Nowhere", env()), {});
  ASSERT_FALSE(report.isOk());
  EXPECT_EQ(report.status().code(), StatusCode::kNotFound);
  EXPECT_EQ(report.status().message(), "no database folder C:\\Nowhere\\Databases\\Quenvale");
}

// Each row carries the check that found it; the "[ignore]" row of a copy is in the report but not
// shown, in the counts or in the grid; the backups the report lists are the manifests on disk.
TEST_F(CheckInstallationTest, RowsKindsCountsAndBackupsOfARepairRun) {
  writeSchemaTable("topic.dbf", {{"A"}});
  writeOtherTable("Copy of users.dbf");
  writeOtherTable("backup.dbf");
  putFile("MATH\\course.ini");
  putFile("MATH\\students.dbf", "garbage");
  writeSchemaTable("MATH\\exams.dbf", {{"", "U1", "N1"}, {"0000012", "U1", "N1"}});
  CheckOptions options;
  options.repair = true;
  std::vector<int16_t> percents;
  auto checked = checkInstallation(installation(), options,
                                   [&](int16_t percent) { percents.push_back(percent); });
  ASSERT_TRUE(checked.isOk()) << checked.status().toString();
  const CheckReport& report = checked.value();

  std::map<std::string, std::pair<CheckKind, bool>> kinds;
  for (const TableProblem& p : report.problems) kinds[p.TableName] = {p.Kind, p.Shown};
  EXPECT_EQ(kinds["topic"], std::make_pair(CheckKind::kDeprecated, true));
  EXPECT_EQ(kinds["Copy of users"], std::make_pair(CheckKind::kUnknownFile, false));
  EXPECT_EQ(kinds["backup"], std::make_pair(CheckKind::kUnknownFile, true));
  EXPECT_EQ(kinds["students"], std::make_pair(CheckKind::kOpenFail, true));
  EXPECT_EQ(kinds["exams"], std::make_pair(CheckKind::kNotUpToDate, true));  // no tags

  EXPECT_EQ(report.tablesChecked, 5);
  EXPECT_EQ(percents, (std::vector<int16_t>{0, 20, 40, 60, 80}));
  EXPECT_EQ(report.shown, 4u);
  EXPECT_EQ(report.repaired, 1u);  // topic removed
  EXPECT_EQ(report.critical, 2u);  // students (no template to rebuild it from) and exams
  EXPECT_FALSE(report.cancelled);
  EXPECT_FALSE(report.readOnly);
  EXPECT_EQ(ProblemGrid(report).size(), 1u + report.shown);

  // The fix backed topic up; the rebuild of students stopped before its backup.
  std::set<std::string> listed(report.backupFolders.begin(), report.backupFolders.end());
  std::set<std::string> onDisk;
  for (const auto& path :
       tablestore::findManifests(env(), tablestore::backupRoot(installation()))) {
    auto manifest = tablestore::readManifest(env(), path);
    ASSERT_TRUE(manifest.isOk());
    onDisk.insert(manifest.value().backupFolder);
  }
  EXPECT_EQ(listed, onDisk);
  EXPECT_EQ(report.backups(), onDisk.size());
  EXPECT_EQ(report.backupRoot, "C:\\Quenvale\\DiagnosticInfo\\Backup");
  EXPECT_EQ(report.backups(), 1u);
  for (const TableProblem& p : report.problems) {
    const tablestore::RepairOutcome* rebuilt = report.repairOf(toUpper(p.FilePath));
    EXPECT_EQ(rebuilt != nullptr, p.TableName == "students") << p.FilePath;
    if (rebuilt != nullptr) {
      EXPECT_FALSE(rebuilt->repaired);
    }
  }
}

TEST_F(CheckInstallationTest, AStopEndsTheRunAfterTheTableUnderWay) {
  for (int i = 0; i < 6; ++i) writeOtherTable("t" + std::to_string(i) + ".dbf");
  std::stop_source stop;
  int calls = 0;
  auto report = checkInstallation(
      installation(), {},
      [&](int16_t) {
        if (++calls == 3) stop.request_stop();
      },
      stop.get_token());
  ASSERT_TRUE(report.isOk());
  EXPECT_TRUE(report.value().cancelled);
  EXPECT_EQ(report.value().tablesChecked, 3);
  EXPECT_EQ(report.value().problems.size(), 3u);
}

// Two installations checked at once, a writing run on one and a read-only run on the other, many
// times over: every report holds exactly the rows of its own installation, the same as a check of
// that installation alone.
TEST_F(CheckInstallationTest, TwoChecksAtOnceInTwoThreadsGetEachItsOwnRows) {
  fileaccess::Installation second = other();
  for (int i = 0; i < 20; ++i) writeOtherTable("unknown" + std::to_string(i) + ".dbf");
  putFile("MATH\\course.ini");
  writeSchemaTable("MATH\\users.dbf", {{"U1", "Ann", "pw", "F"}});
  for (int i = 0; i < 20; ++i) {
    std::filesystem::path folder = host("../Other/Databases/Quenvale/C" + std::to_string(i));
    std::filesystem::create_directories(folder);
    platform::testing::writeBytes(folder / "course.ini", "");
    platform::testing::writeBytes(folder / "exams.dbf", "garbage");
  }
  CheckOptions readOnly;
  readOnly.readOnly = true;
  auto aloneFirst = checkInstallation(installation(), {});
  auto aloneSecond = checkInstallation(second, readOnly);
  ASSERT_TRUE(aloneFirst.isOk() && aloneSecond.isOk());
  ASSERT_EQ(aloneFirst.value().problems.size(), 21u);
  ASSERT_EQ(aloneSecond.value().problems.size(), 20u);
  for (const TableProblem& p : aloneSecond.value().problems) {
    EXPECT_EQ(p.Kind, CheckKind::kOpenFail) << p.FilePath;
    EXPECT_EQ(p.PlannedFix, "would rebuild") << p.FilePath;
    EXPECT_TRUE(p.FilePath.starts_with("C:\\OTHER\\")) << p.FilePath;
  }

  for (int round = 0; round < 5; ++round) {
    Result<CheckReport> first = Status::notFound("not run");
    Result<CheckReport> secondReport = Status::notFound("not run");
    {
      std::jthread a([&] { first = checkInstallation(installation(), {}); });
      std::jthread b([&] { secondReport = checkInstallation(second, readOnly); });
    }
    ASSERT_TRUE(first.isOk()) << first.status().toString();
    ASSERT_TRUE(secondReport.isOk()) << secondReport.status().toString();
    EXPECT_EQ(rowsOf(first.value()), rowsOf(aloneFirst.value())) << round;
    EXPECT_EQ(rowsOf(secondReport.value()), rowsOf(aloneSecond.value())) << round;
    EXPECT_EQ(first.value().tablesChecked, 21);
    EXPECT_EQ(secondReport.value().tablesChecked, 20);
  }
}

}  // namespace
}  // namespace veldiag::diagnosis
