// Scenario: `WINEPREFIX=DIR veldiag package` on the sample machine (`veldiag sample DIR --prefix`),
// the built binary run as a child process with its own temporary folder (TMPDIR); the zip it
// writes is read back by Debian's unzip and Python's zipfile.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/text.h"
#include "cli/testing/veldiag_child.h"
#include "courses/marked_text.h"
#include "platform/testing/command_output.h"
#include "platform/testing/test_env.h"
#include "platform/testing/test_folder.h"
#include "sample/prefix_sample.h"

namespace veldiag::cli {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using platform::testing::commandOutput;
using testing::ChildRun;
using testing::ChildSettings;
using testing::describe;
using testing::runVeldiag;

// One member of the zip by Python's zipfile, as hex of its bytes.
std::string member(const fs::path& zip, const std::string& name) {
  return commandOutput(
      "python3 -c \"import sys, zipfile\n"
      "sys.stdout.write(zipfile.ZipFile(sys.argv[1]).read(sys.argv[2]).hex())\" " +
      zip.string() + " " + name);
}

size_t countOf(std::string_view text, std::string_view what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) {
    ++n;
  }
  return n;
}

class PackageCommandTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_folder = new platform::testing::TestFolder();
    for (bool damage : {false, true}) {
      sample::PrefixSampleOptions o;
      o.prefixFolder = s_folder->path() / (damage ? "damaged" : "plain");
      o.installation.rows = 40;
      o.installation.today = std::chrono::year(2026) / 12 / 12;
      o.installation.cipherKey =
          courses::courseCipherKey(platform::testing::systemEnv().settings());
      o.damage = damage;
      o.installation.plantDamage = damage;
      auto report = sample::writePrefixSample(platform::testing::systemEnv(), o);
      ASSERT_TRUE(report.isOk()) << report.status().message();
    }
    s_folder->folder("tmp");
  }
  static void TearDownTestSuite() { delete s_folder; }

  static fs::path prefix(bool damaged = false) {
    return s_folder->path() / (damaged ? "damaged" : "plain");
  }
  static fs::path installation(bool damaged = false) {
    return prefix(damaged) / "drive_c" / "Quenvale";
  }
  static ChildSettings settings(bool damaged = false) {
    ChildSettings s;
    s.environment = {"WINEPREFIX=" + prefix(damaged).string(),
                     "TMPDIR=" + (s_folder->path() / "tmp").string()};
    return s;
  }
  static ChildRun package(std::vector<std::string> args, bool damaged = false) {
    args.insert(args.begin(), {"package", "--install", installation(damaged).string()});
    ChildSettings s = settings(damaged);
    s.outputFolder = s_folder->path();
    return runVeldiag(args, s);
  }

  static inline platform::testing::TestFolder* s_folder = nullptr;
};

// Without a check: the report, both CSV files, the manifest and the sample's 40 days of logs, in
// the zip the product's path names; the printed size and digest are the zip's.
TEST_F(PackageCommandTest, PacksTheSampleMachine) {
  ChildRun run = package({"--no-check", "--format", "json"});
  ASSERT_EQ(run.exitCode, 0) << describe(run);
  Json j = Json::parse(run.out, nullptr, false);
  ASSERT_FALSE(j.is_discarded()) << describe(run);
  const fs::path zip = installation() / "DiagnosticInfo" / "DiagnosticInfo.zip";
  EXPECT_EQ(j["zip"], zip.string());
  EXPECT_EQ(j["zip_windows"], "C:\\Quenvale\\DiagnosticInfo\\DiagnosticInfo.zip");
  EXPECT_EQ(j["zip_size"], fs::file_size(zip));
  EXPECT_EQ(j["sha256"], commandOutput("sha256sum " + zip.string()).substr(0, 64));
  EXPECT_EQ(j["checked"], false);

  size_t logs = 0;
  for (const auto& entry : fs::directory_iterator(installation() / "logs")) {
    logs += entry.path().extension() == ".txt";
  }
  ASSERT_GT(logs, 0u);
  EXPECT_EQ(j["files"].size(), logs + 4) << "the logs, the three files and the manifest";
  EXPECT_EQ(j["check_coverage"], "not run");

  std::string tested = commandOutput("unzip -t " + zip.string());
  EXPECT_NE(tested.find("No errors detected"), std::string::npos) << tested;
  EXPECT_EQ(countOf(tested, "OK"), logs + 4) << tested;

  const std::string general = member(zip, "general.txt");
  EXPECT_NE(general.find(lowerHex("\r\n     Program Location: C:\\Quenvale\r\n")),
            std::string::npos);
  EXPECT_NE(general.find(lowerHex("\r\n     Database Location: C:\\Quenvale\\Databases\r\n")),
            std::string::npos);
  EXPECT_EQ(member(zip, "database_issues.csv"),
            lowerHex("\"Location\",\"Table Name\",\"Error\",\"Action Taken\"\r\n"));
  const std::string systemFiles = member(zip, "system_files.csv");
  EXPECT_EQ(systemFiles.substr(0, lowerHex("\"File\",\"Registered\",\"File Size\"\r\n").size()),
            lowerHex("\"File\",\"Registered\",\"File Size\"\r\n"));
  EXPECT_EQ(countOf(systemFiles, lowerHex(" bytes\"\r\n")), sample::prefixSystemFiles().size());
}

// --check repairs the damaged machine and lists its problems in database_issues.csv; text output
// names each file with its size and ends with the digest; -o puts the zip elsewhere.
TEST_F(PackageCommandTest, ChecksFirstWhenAskedAndWritesWhereTold) {
  const fs::path zip = s_folder->path() / "checked.zip";
  ChildRun run = package({"--check", "-o", zip.string()}, /*damaged=*/true);
  ASSERT_EQ(run.exitCode, 0) << describe(run);
  EXPECT_NE(run.out.find("Database check: "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("general.txt"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Zip: " + zip.string()), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("SHA-256: " + commandOutput("sha256sum " + zip.string()).substr(0, 64)),
            std::string::npos)
      << run.out;
  const std::string problems = member(zip, "database_issues.csv");
  EXPECT_GT(countOf(problems, lowerHex("\r\n")), 1u) << "rows after the header";
  EXPECT_FALSE(fs::exists(installation(true) / "DiagnosticInfo" / "DiagnosticInfo.zip"));
}

// With neither flag a terminal is asked the product's question; No builds without a check.
TEST_F(PackageCommandTest, AsksOnATerminal) {
  for (const char* answer : {"n\n", "y\n"}) {
    SCOPED_TRACE(answer);
    ChildSettings s = settings();
    s.stdoutIsTerminal = true;
    s.terminalInput = answer;
    ChildRun run = runVeldiag({"package", "--install", installation().string()}, s);
    ASSERT_EQ(run.exitCode, 0) << describe(run);
    EXPECT_NE(run.out.find("Would you like to analyze the database for errors before uploading "
                           "the diagnostic data?"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("This may take a few minutes, but it will produce more detailed "
                           "information."),
              std::string::npos);
    EXPECT_EQ(run.out.find("Database check: ") != std::string::npos, answer[0] == 'y') << run.out;
  }
  // Off a terminal nothing is asked and no check runs.
  ChildRun quiet = package({"--format", "json"});
  ASSERT_EQ(quiet.exitCode, 0) << describe(quiet);
  EXPECT_EQ(Json::parse(quiet.out)["checked"], false);
}

// A link in logs\ to a file outside the installation is named, not packaged; --preview says the
// same and writes nothing; a limit setting that is no size stops the command.
TEST_F(PackageCommandTest, NamesWhatItLeavesOutAndPreviewsWithoutWriting) {
  const fs::path secret = s_folder->path() / "secret.txt";
  platform::testing::writeBytes(secret, "SECRET-CONTENTS");
  const fs::path link = installation() / "logs" / "zz.txt";
  fs::create_symlink(secret, link);
  const fs::path zip = s_folder->path() / "links.zip";

  ChildRun preview = package({"--preview", "-o", zip.string()});
  ASSERT_EQ(preview.exitCode, 0) << describe(preview);
  EXPECT_NE(preview.out.find("The package would hold (nothing has been written):"),
            std::string::npos)
      << preview.out;
  EXPECT_NE(preview.out.find("Left out logs\\zz.txt: a link, not followed\n"), std::string::npos)
      << preview.out;
  EXPECT_FALSE(fs::exists(zip));

  ChildRun run = package({"--no-check", "-o", zip.string()});
  ASSERT_EQ(run.exitCode, 0) << describe(run);
  EXPECT_NE(run.out.find("Left out logs\\zz.txt: a link, not followed\n"), std::string::npos)
      << run.out;
  EXPECT_EQ(commandOutput("unzip -p " + zip.string()).find("SECRET-CONTENTS"), std::string::npos);

  ChildSettings bad = settings();
  bad.environment.push_back("VELDIAG_PACKAGE_LOG_LIMIT=lots");
  ChildRun refused =
      runVeldiag({"package", "--install", installation().string(), "--no-check"}, bad);
  EXPECT_EQ(refused.exitCode, 2) << describe(refused);
  EXPECT_NE(refused.err.find("package_log_limit"), std::string::npos) << refused.err;
  fs::remove(link);
}

TEST_F(PackageCommandTest, UsageAndOutputErrorsExitTwo) {
  for (const std::vector<std::string>& args : {
           std::vector<std::string>{"--check", "--no-check"},
           std::vector<std::string>{"--format", "xml"},
           std::vector<std::string>{"--no-check", "-o",
                                    (s_folder->path() / "missing" / "p.zip").string()},
       }) {
    ChildRun run = package(args);
    EXPECT_EQ(run.exitCode, 2) << describe(run);
  }
}

}  // namespace
}  // namespace veldiag::cli
