// Scenario: the package built on a small installation tree (drive C: on a test folder, the
// temporary folder beside it), read back by independent zip readers.
#include "package/package.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "base/windows1252.h"
#include "package/report.h"
#include "platform/fault_env.h"
#include "platform/posix/posix_env.h"
#include "platform/testing/command_output.h"
#include "platform/testing/test_env.h"
#include "platform/testing/test_folder.h"

namespace veldiag::package {
namespace {

namespace fs = std::filesystem;
using platform::testing::commandOutput;
using platform::testing::readBytes;

class PackageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_tree.folder("c/Quenvale");
    m_tree.folder("tmp");
    platform::HostConfig config;
    config.drives['C'] = m_tree / "c";
    config.drives['Z'] = "/";
    config.currentFolder = m_tree / "c" / "Quenvale";
    config.tempFolder = m_tree / "tmp";
    m_env = platform::testing::mappedEnv(config);
    m_inputs.facts.programLocation = "C:\\Quenvale";
    m_inputs.facts.databaseLocation = "C:\\Quenvale\\Databases";
  }

  // The package built through env (the test's own Env unless a test wraps it).
  Result<Package> build(const PackageOptions& options = {}) { return build(*m_env, options); }
  Result<Package> build(platform::Env& env, const PackageOptions& options = {}) {
    auto installation = fileaccess::Installation::atAppPath("C:\\Quenvale", env);
    return buildPackage(installation, m_inputs, options);
  }
  fs::path work() const { return m_tree / "tmp" / "quentemp"; }
  fs::path defaultZip() const {
    return m_tree / "c" / "Quenvale" / "DiagnosticInfo" / "DiagnosticInfo.zip";
  }

  // name and size of each member, by Python's zipfile (which also checks every CRC).
  static std::string members(const fs::path& zip) {
    return commandOutput(
        "python3 -c \"import sys, zipfile\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "assert z.testzip() is None\n"
        "print(' '.join('%s:%d' % (i.filename, i.file_size) for i in z.infolist()))\" " +
        zip.string());
  }

  platform::testing::TestFolder m_tree;
  std::unique_ptr<platform::PosixEnv> m_env;
  PackageInputs m_inputs;
};

// No logs: exactly the report, the two CSV files and the manifest; the zip's folder is made; the
// work folder is private; size and digest are the zip's.
TEST_F(PackageTest, WithoutLogsHoldsTheThreeFilesAndTheManifest) {
  m_inputs.facts.databaseLocation =
      "C:\\Fran\xC3\xA7"
      "ais\\\xE2\x84\xA6\\Databases";
  environment::SystemFileRow row;
  row.name = "na\xC3\xAFve.dll";
  row.registered.text = "NO";
  row.size = 12;
  m_inputs.facts.systemFiles = {row};
  PackageOptions options;
  options.now = std::chrono::system_clock::now() - std::chrono::hours(24 * 400);
  auto package = build(options);
  ASSERT_TRUE(package.isOk()) << package.status().message();
  EXPECT_EQ(package->zipPath, defaultZip());
  EXPECT_EQ(package->zipWindowsPath, "C:\\Quenvale\\DiagnosticInfo\\DiagnosticInfo.zip");
  ASSERT_EQ(package->files.size(), 4u);
  EXPECT_EQ(package->files[0].name, "database_issues.csv");
  EXPECT_EQ(package->files[1].name, "general.txt");
  EXPECT_EQ(package->files[2].name, "manifest.txt");
  EXPECT_EQ(package->files[3].name, "system_files.csv");
  EXPECT_EQ(package->files[0].size, 48u);
  const std::string general = readBytes(work() / "general.txt");
  const std::string manifest = readBytes(work() / "manifest.txt");
  EXPECT_EQ(members(defaultZip()), "database_issues.csv:48 general.txt:" +
                                       std::to_string(general.size()) +
                                       " manifest.txt:" + std::to_string(manifest.size()) +
                                       " system_files.csv:62\n");
  EXPECT_EQ(readBytes(work() / "database_issues.csv"),
            "\"Location\",\"Table Name\",\"Error\",\"Action Taken\"\r\n");
  EXPECT_EQ(readBytes(work() / "system_files.csv"),
            "\"File\",\"Registered\",\"File Size\"\r\n\"na\xEFve.dll\",\"NO\",\"12 bytes\"\r\n");
  EXPECT_EQ(general,
            utf8ToWindows1252(buildGeneralReport(*m_env, m_inputs.facts, *options.now)) + "\r\n");
  EXPECT_TRUE(
      general.ends_with("Database Location: C:\\Fran\xE7"
                        "ais\\?\\Databases\r\n"))
      << general;
  EXPECT_EQ(package->zipSize, fs::file_size(defaultZip()));
  EXPECT_EQ(commandOutput("sha256sum " + defaultZip().string()).substr(0, 64), package->sha256);
  std::string tested = commandOutput("unzip -t " + defaultZip().string());
  EXPECT_NE(tested.find("No errors detected"), std::string::npos) << tested;
  struct stat st;
  ASSERT_EQ(::stat(work().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// The logs go in (debuglog.txt and every *.txt of logs, not other files or subfolders); an
// earlier build's files are cleared first, a subfolder of the work folder is left alone and stays
// out of the zip; the zip goes where the caller says.
TEST_F(PackageTest, TakesTheLogsAndClearsAnEarlierBuild) {
  m_tree.file("c/Quenvale/debuglog.txt", "fallback log\r\n");
  m_tree.file("c/Quenvale/logs/debuglog_2026_12_12.txt", "one\r\n");
  m_tree.file("c/Quenvale/logs/debuglog_2026_12_13.txt", "two\r\n");
  m_tree.file("c/Quenvale/logs/notes.doc", "not a log");
  m_tree.file("c/Quenvale/logs/old/debuglog_2020_01_01.txt", "below");
  m_tree.folder("tmp/quentemp");
  m_tree.file("tmp/quentemp/debuglog_2019_01_01.txt", "an earlier run's log");
  m_tree.file("tmp/quentemp/sub/kept.txt", "kept");

  PackageOptions options;
  options.zipPath = m_tree / "out.zip";
  auto package = build(options);
  ASSERT_TRUE(package.isOk()) << package.status().message();
  std::string names;
  for (const PackagedFile& f : package->files) names += f.name + " ";
  EXPECT_EQ(names,
            "database_issues.csv debuglog.txt debuglog_2026_12_12.txt debuglog_2026_12_13.txt "
            "general.txt manifest.txt system_files.csv ");
  std::string listed = members(m_tree / "out.zip");
  EXPECT_NE(listed.find("debuglog_2026_12_13.txt:5"), std::string::npos) << listed;
  EXPECT_EQ(listed.find("2019"), std::string::npos) << listed;
  EXPECT_EQ(listed.find("sub"), std::string::npos) << listed;
  EXPECT_EQ(listed.find('/'), std::string::npos) << "no folders: " << listed;
  EXPECT_TRUE(m_tree.exists("tmp/quentemp/sub/kept.txt"));
  EXPECT_FALSE(fs::exists(defaultZip()));
}

// A work folder someone planted (a link, another user's folder) is refused and nothing is
// written through it.
TEST_F(PackageTest, RefusesAPlantedWorkFolder) {
  fs::path elsewhere = m_tree.folder("elsewhere");
  fs::create_directory_symlink(elsewhere, work());
  auto linked = build();
  ASSERT_FALSE(linked.isOk());
  EXPECT_EQ(linked.status().code(), StatusCode::kAccessDenied);
  EXPECT_TRUE(fs::is_empty(elsewhere));
  EXPECT_FALSE(fs::exists(defaultZip()));
  fs::remove(work());

  if (::geteuid() != 0) GTEST_SKIP() << "handing a folder to another user needs root";
  fs::create_directory(work());
  m_tree.file("tmp/quentemp/theirs.txt", "theirs");
  ASSERT_EQ(::chown(work().c_str(), 4242, 4242), 0);
  auto foreign = build();
  ASSERT_FALSE(foreign.isOk());
  EXPECT_EQ(foreign.status().code(), StatusCode::kAccessDenied);
  EXPECT_EQ(m_tree.read("tmp/quentemp/theirs.txt"), "theirs");
  EXPECT_FALSE(fs::exists(work() / "general.txt"));
}

// An Env whose clock stands still at one moment.
class StoppedClockEnv : public platform::EnvWrapper {
 public:
  StoppedClockEnv(platform::Env& target, std::chrono::system_clock::time_point at)
      : EnvWrapper(target), m_at(at) {}
  std::chrono::system_clock::time_point now() override { return m_at; }

 private:
  std::chrono::system_clock::time_point m_at;
};

// Without a date from the caller, the report is dated by the run's clock: its Env's.
TEST_F(PackageTest, TheReportIsDatedByTheEnvsClock) {
  const auto at = std::chrono::system_clock::now() - std::chrono::hours(24 * 800);
  StoppedClockEnv stopped(*m_env, at);
  ASSERT_TRUE(build(stopped).isOk());
  const std::string general = readBytes(work() / "general.txt");
  EXPECT_NE(general.find("\r\nDate: " + reportDate(*m_env, at) + "\r\n"), std::string::npos)
      << general;
}

// A build that fails while zipping leaves the earlier package whole.
TEST_F(PackageTest, AFailedBuildKeepsTheEarlierZip) {
  ASSERT_TRUE(build().isOk());
  const std::string earlier = readBytes(defaultZip());
  m_tree.file("c/Quenvale/debuglog.txt", "a log that makes this build differ");
  // The report's and the CSV files' writes rename too: count them in a whole build, then fail
  // the last rename, the zip's.
  platform::FaultEnv fault(*m_env);
  fault.failAt(platform::FaultPoint::kRename, 1000000);
  ASSERT_TRUE(build(fault).isOk());
  const int renames = fault.seen(platform::FaultPoint::kRename);
  const std::string second = readBytes(defaultZip());
  ASSERT_NE(second, earlier);
  m_tree.file("c/Quenvale/debuglog.txt", "and another");
  fault.failAt(platform::FaultPoint::kRename, renames, EIO);
  auto failed = build(fault);
  ASSERT_FALSE(failed.isOk());
  EXPECT_EQ(fault.failed(), 1);
  EXPECT_EQ(readBytes(defaultZip()), second);
  EXPECT_EQ(
      std::distance(fs::directory_iterator(defaultZip().parent_path()), fs::directory_iterator()),
      1);
}

}  // namespace
}  // namespace veldiag::package
