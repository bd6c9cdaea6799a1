// Scenario: the product's database check (as `veldiag check` runs it) over sample installations.
// An undamaged sample must show no row at all; a damaged one must show, for every planted case,
// the row the checks prescribe, and after a run with automatic repair a further run shows only
// what the repair cannot fix. Both installations are small and written once for the whole suite.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "base/text.h"
#include "courses/marked_text.h"
#include "dbf/engine.h"
#include "dbf/table_verify.h"
#include "diagnosis/check_installation.h"
#include "diagnosis/problem_row.h"
#include "diagnosis/table_checks.h"
#include "fileaccess/installation.h"
#include "platform/testing/test_env.h"
#include "platform/testing/test_folder.h"
#include "sample/sample_installation.h"

namespace veldiag::sample {
namespace {

namespace fs = std::filesystem;
using diagnosis::TableProblem;

// One run of the check over the installation, as the command line runs it.
std::vector<TableProblem> checkInstallation(const fs::path& install, bool autoRepair) {
  diagnosis::CheckOptions options;
  options.repair = autoRepair;
  platform::Env& env = platform::testing::systemEnv();
  auto report = diagnosis::checkInstallation(
      fileaccess::Installation::atAppPath(env.toWindows(install), env), options);
  EXPECT_TRUE(report.isOk()) << report.status().message();
  return report.isOk() ? report.value().problems : std::vector<TableProblem>{};
}

std::string describe(const std::vector<TableProblem>& problems) {
  std::string text;
  for (const auto& p : problems) {
    text += p.FilePath + " | " + p.Message + " | " + diagnosis::ActionTakenText(p.Repair) + "\n";
  }
  return text;
}

// A Windows path with every run of separators taken as one: the folder walk joins a folder that
// ends in a separator with another before the file name, as the product's walk does.
std::string singleSeparators(const std::string& path) {
  std::string text;
  for (char c : path) {
    if (c == '\\' && !text.empty() && text.back() == '\\') continue;
    text.push_back(c);
  }
  return text;
}

// The problem of the table at hostPath, or nullptr when the run shows none for it.
const TableProblem* problemOf(const std::vector<TableProblem>& problems, const fs::path& hostPath) {
  const std::string windowsPath =
      singleSeparators(platform::testing::systemEnv().toWindows(hostPath));
  for (const auto& p : problems) {
    if (equalsIgnoreCase(singleSeparators(p.FilePath), windowsPath)) return &p;
  }
  return nullptr;
}

class SampleCheckTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_folder = new platform::testing::TestFolder(platform::testing::TestFolder::Backing::kMemory);
    s_root = s_folder->path();
    s_clean = new SampleReport(write("clean", false));
    s_damaged = new SampleReport(write("damaged", true));
  }
  static void TearDownTestSuite() {
    delete s_clean;
    delete s_damaged;
    delete s_folder;
  }

  static SampleReport write(const std::string& name, bool damage) {
    SampleOptions o;
    o.installFolder = s_root / name;
    o.rows = 240;
    o.seed = 11;
    o.plantDamage = damage;
    o.today = std::chrono::year(2026) / 12 / 12;
    o.cipherKey = courses::courseCipherKey(platform::testing::systemEnv().settings());
    auto report = writeSampleInstallation(platform::testing::systemEnv(), o);
    EXPECT_TRUE(report.isOk()) << report.status().message();
    return report.isOk() ? std::move(*report) : SampleReport{};
  }

  static fs::path installOf(const SampleReport& report) {
    return report.folders.blankFolder.parent_path().parent_path();
  }

  static inline platform::testing::TestFolder* s_folder = nullptr;
  static inline fs::path s_root;
  static inline SampleReport* s_clean = nullptr;
  static inline SampleReport* s_damaged = nullptr;
};

TEST_F(SampleCheckTest, AnUndamagedSampleShowsNoRow) {
  ASSERT_FALSE(s_clean->tables.empty());
  for (bool repair : {false, true}) {
    const auto problems = checkInstallation(installOf(*s_clean), repair);
    EXPECT_TRUE(problems.empty()) << (repair ? "with repair:\n" : "without repair:\n")
                                  << describe(problems);
  }
  // The check changed nothing: every table still holds what was written.
  const auto again = checkInstallation(installOf(*s_clean), false);
  EXPECT_TRUE(again.empty()) << describe(again);
}

TEST_F(SampleCheckTest, EveryPlantedCaseShowsItsRowAndRepairLeavesWhatItCannotFix) {
  // What each planted case shows in a run with automatic repair, and whether a row is left in
  // the run after it. The texts of the first run come from the planted-damage list itself.
  static const std::map<DamageKind, std::pair<int32_t, bool>> kAfterRepair = {
      {DamageKind::kObsoleteTable, {diagnosis::kRemoved, false}},
      {DamageKind::kObsoleteStatusTable, {diagnosis::kRemoved, false}},
      {DamageKind::kUnknownTable, {diagnosis::kNoRepair, true}},
      {DamageKind::kCopyOfTable, {diagnosis::kNoRepair, true}},
      {DamageKind::kWrongLocation, {diagnosis::kNoRepair, true}},
      {DamageKind::kMissingTag, {diagnosis::kNoRepair, true}},
      {DamageKind::kBlankKeyRows, {diagnosis::kRepaired, false}},
      {DamageKind::kWrongRecordCount, {diagnosis::kNoRepair, false}},
      {DamageKind::kTruncatedRecord, {diagnosis::kNoRepair, false}},
      {DamageKind::kGarbledHeader, {diagnosis::kNoRepair, false}},
      {DamageKind::kHiddenTable, {diagnosis::kNoRepair, false}},
      {DamageKind::kTableInHiddenFolder, {diagnosis::kNoRepair, false}},
      {DamageKind::kGarbledSkippedTable, {diagnosis::kNoRepair, false}},
  };
  const fs::path install = installOf(*s_damaged);
  ASSERT_EQ(s_damaged->damage.size(), kAfterRepair.size());

  const auto first = checkInstallation(install, false);
  // The tables the engine refused were rebuilt by that run's open with every whole record.
  for (const auto& damage : s_damaged->damage) {
    if (!damage.isRebuiltAtOpen) continue;
    SCOPED_TRACE(damage.path.string());
    const auto written = std::find_if(s_damaged->tables.begin(), s_damaged->tables.end(),
                                      [&](const WrittenTable& t) { return t.path == damage.path; });
    ASSERT_NE(written, s_damaged->tables.end());
    ASSERT_GT(written->recordCount, 1u) << "the damage needs records to work on";
    // The cut falls inside the record after the first half.
    const uint64_t expected = damage.kind == DamageKind::kTruncatedRecord ? written->recordCount / 2
                                                                          : written->recordCount;
    dbf::Engine engine(platform::testing::systemEnv());
    auto table = engine.open(damage.path);
    ASSERT_NE(table, nullptr) << engine.lastFailure().message();
    EXPECT_EQ(table->recCount(), expected);
    EXPECT_TRUE(dbf::verifyTable(*table).isSound());
  }
  const auto repaired = checkInstallation(install, true);
  const auto last = checkInstallation(install, false);
  SCOPED_TRACE("first run:\n" + describe(first) + "repair run:\n" + describe(repaired) +
               "last run:\n" + describe(last));

  size_t rowsFirst = 0, rowsRepaired = 0, rowsLast = 0;
  for (const auto& damage : s_damaged->damage) {
    SCOPED_TRACE(std::string(damageKindName(damage.kind)) + " " + damage.path.string());
    ASSERT_TRUE(kAfterRepair.count(damage.kind));
    const auto [repairCode, remains] = kAfterRepair.at(damage.kind);
    const std::string& expected = damage.expectedProblem;
    const TableProblem* before = problemOf(first, damage.path);
    const TableProblem* during = problemOf(repaired, damage.path);
    const TableProblem* after = problemOf(last, damage.path);
    if (expected.empty()) {
      EXPECT_EQ(before, nullptr) << before->Message;
      EXPECT_EQ(during, nullptr) << during->Message;
      EXPECT_EQ(after, nullptr) << after->Message;
      continue;
    }
    ++rowsFirst;
    ASSERT_NE(before, nullptr);
    EXPECT_EQ(before->Message, expected);
    EXPECT_EQ(before->TableName, damage.path.stem().string());
    EXPECT_EQ(before->Repair, diagnosis::kNoRepair) << "nothing is fixed without repair";
    ++rowsRepaired;
    ASSERT_NE(during, nullptr);
    EXPECT_EQ(during->Message, expected);
    EXPECT_EQ(during->Repair, repairCode);
    if (remains) {
      ++rowsLast;
      ASSERT_NE(after, nullptr);
      EXPECT_EQ(after->Message, expected);
      EXPECT_EQ(after->Repair, diagnosis::kNoRepair);
    } else {
      EXPECT_EQ(after, nullptr) << after->Message;
    }
  }
  // No row beyond the planted ones.
  EXPECT_EQ(first.size(), rowsFirst);
  EXPECT_EQ(repaired.size(), rowsRepaired);
  EXPECT_EQ(last.size(), rowsLast);

  // The fixes did what their action says.
  for (const auto& damage : s_damaged->damage) {
    if (damage.kind == DamageKind::kObsoleteTable ||
        damage.kind == DamageKind::kObsoleteStatusTable) {
      EXPECT_FALSE(fs::exists(damage.path)) << damage.path;
    }
  }
}

}  // namespace
}  // namespace veldiag::sample
