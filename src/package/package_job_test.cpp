// The package job on a damaged sample installation: when the question is due, the check run
// first with repair, a cancelled check never packaged as a whole one, and the facts of the moment.
#include "package/package_job.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "courses/marked_text.h"
#include "platform/testing/command_output.h"
#include "platform/testing/test_env.h"
#include "platform/testing/test_folder.h"
#include "sample/sample_installation.h"

namespace veldiag::package {
namespace {

namespace fs = std::filesystem;
using platform::testing::commandOutput;

platform::Env& env() { return platform::testing::systemEnv(); }

TEST(PackageQuestionTest, AskedWithoutAWholeCheckThatListedRows) {
  diagnosis::CheckReport rows;
  rows.shown = 3;
  diagnosis::CheckReport empty;
  diagnosis::CheckReport cancelled = rows;
  cancelled.cancelled = true;
  static const struct {
    const char* name;
    std::optional<diagnosis::CheckReport> shown;
    bool due;
  } kCases[] = {
      {"no check", std::nullopt, true},
      {"a check that listed nothing", empty, true},
      {"a whole check with rows", rows, false},
      {"a cancelled check with rows", cancelled, true},
  };
  for (const auto& c : kCases) EXPECT_EQ(packageQuestionDue(c.shown), c.due) << c.name;
}

class PackageJobTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_folder = new platform::testing::TestFolder(platform::testing::TestFolder::Backing::kMemory);
    sample::SampleOptions o;
    o.installFolder = s_folder->path() / "install";
    o.rows = 120;
    o.seed = 5;
    o.plantDamage = true;
    o.today = std::chrono::year(2026) / 12 / 12;
    o.cipherKey = courses::courseCipherKey(env().settings());
    ASSERT_TRUE(sample::writeSampleInstallation(env(), o).isOk());
  }
  static void TearDownTestSuite() { delete s_folder; }

  static fileaccess::Installation installation() {
    return fileaccess::Installation::atAppPath(env().toWindows(s_folder->path() / "install"),
                                               env());
  }
  static fs::path zip() { return s_folder->path() / "out.zip"; }
  static std::string member(const char* name) {
    return commandOutput("unzip -p " + zip().string() + " " + name);
  }

  static inline platform::testing::TestFolder* s_folder = nullptr;
};

// Yes: the check runs with repair before the build, the front end sees its report, and the
// package lists its rows as a whole check.
TEST_F(PackageJobTest, TheCheckRunsFirstAndGoesIn) {
  PackageJob job;
  job.checkFirst = true;
  job.options.zipPath = zip();
  std::optional<diagnosis::CheckReport> seen;
  PackageJobCallbacks callbacks;
  callbacks.checkEnded = [&](const diagnosis::CheckReport& report) { seen = report; };
  auto result = runPackageJob(installation(), job, callbacks);
  ASSERT_TRUE(result.isOk()) << result.status().message();
  ASSERT_TRUE(seen.has_value());
  EXPECT_GT(seen->shown, 0u);
  EXPECT_EQ(result->package.coverage, CheckCoverage::kWhole);
  const std::string problems = member("database_issues.csv");
  EXPECT_GT(std::count(problems.begin(), problems.end(), '\n'), 1) << problems;
  EXPECT_NE(member("manifest.txt").find("\r\nDatabase check: complete: "), std::string::npos);
  EXPECT_NE(member("general.txt").find("Program Location: "), std::string::npos)
      << "the facts were probed";
}

// A cancelled check shown by the front end goes in only as a partial one; a check cancelled
// during the job ends the job and keeps the earlier zip.
TEST_F(PackageJobTest, ACancelledCheckIsNeverPackagedAsAWholeOne) {
  diagnosis::CheckReport partial;
  partial.cancelled = true;
  partial.tablesChecked = 2;
  partial.shown = 0;
  PackageJob job;
  job.shownCheck = partial;
  job.options.zipPath = zip();
  auto result = runPackageJob(installation(), job);
  ASSERT_TRUE(result.isOk()) << result.status().message();
  EXPECT_EQ(result->package.coverage, CheckCoverage::kPartial);
  const std::string manifest = member("manifest.txt");
  EXPECT_NE(manifest.find("\r\nDatabase check: partial: the check was cancelled (2 tables "
                          "checked, 0 problems, 0 critical, 0 repaired); the problem list is "
                          "incomplete\r\n"),
            std::string::npos)
      << manifest;
  const std::string earlier = platform::testing::readBytes(zip());

  std::stop_source stop;
  stop.request_stop();
  job.checkFirst = true;
  std::optional<diagnosis::CheckReport> seen;
  PackageJobCallbacks callbacks;
  callbacks.stop = stop.get_token();
  callbacks.checkEnded = [&](const diagnosis::CheckReport& report) { seen = report; };
  auto cancelled = runPackageJob(installation(), job, callbacks);
  ASSERT_FALSE(cancelled.isOk());
  EXPECT_EQ(cancelled.status().code(), StatusCode::kCancelled);
  ASSERT_TRUE(seen.has_value());
  EXPECT_TRUE(seen->cancelled);
  EXPECT_EQ(platform::testing::readBytes(zip()), earlier);
}

// The facts the front end shows now (after a Fix, the fixed font) are what general.txt says.
TEST_F(PackageJobTest, TheReportSaysWhatTheFrontEndShows) {
  PackageJob job;
  job.facts = environment::ProbeFacts();
  job.facts->font = environment::LabelFact{"OKAY", environment::FactColour::kGreen};
  job.facts->programLocation = "C:\\Shown";
  job.options.zipPath = zip();
  ASSERT_TRUE(runPackageJob(installation(), job).isOk());
  const std::string general = member("general.txt");
  EXPECT_NE(general.find("     Quenvale Font = OKAY\r\n"), std::string::npos) << general;
  EXPECT_NE(general.find("     Program Location: C:\\Shown\r\n"), std::string::npos) << general;
}

// A check that cannot run leaves the package without one, saying why.
TEST_F(PackageJobTest, ACheckThatCannotRunIsSaid) {
  platform::testing::TestFolder empty;
  empty.folder("app");
  PackageJob job;
  job.checkFirst = true;
  job.options.zipPath = zip();
  auto result = runPackageJob(
      fileaccess::Installation::atAppPath(env().toWindows(empty / "app"), env()), job);
  ASSERT_TRUE(result.isOk()) << result.status().message();
  EXPECT_EQ(result->package.coverage, CheckCoverage::kNotRun);
  EXPECT_FALSE(result->inputs.checkError.empty());
  EXPECT_NE(
      member("manifest.txt").find("\r\nDatabase check: not run: " + result->inputs.checkError),
      std::string::npos);
}

}  // namespace
}  // namespace veldiag::package
