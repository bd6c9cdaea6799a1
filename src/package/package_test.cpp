// Scenario: the package built on a small installation tree (drive C: on a test folder, the
// temporary folder beside it), read back by independent zip readers.
#include "package/package.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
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
  EXPECT_EQ(members(defaultZip()),
            "database_issues.csv:48 general.txt:" + std::to_string(general.size()) +
                " manifest.txt:" + std::to_string(manifest.size()) + " system_files.csv:62\n");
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

// An Env that swaps a log for a link to a file outside the installation just before the package
// opens it: after the listing, before the copy.
class SwappingEnv : public platform::EnvWrapper {
 public:
  SwappingEnv(platform::Env& target, fs::path secret) : EnvWrapper(target), m_secret(secret) {}
  Result<platform::File> openRegularBelow(const fs::path& root, const fs::path& relative) override {
    if (relative.filename() == "swapped.txt") {
      fs::remove(root / relative);
      fs::create_symlink(m_secret, root / relative);
    }
    return EnvWrapper::openRegularBelow(root, relative);
  }

 private:
  fs::path m_secret;
};

// Links to files outside the installation never reach the zip: as logs, as debuglog.txt, or
// swapped in between the listing and the copy. Each is named in the manifest.
TEST_F(PackageTest, NoLinkIsFollowedIntoThePackage) {
  const fs::path secret = m_tree.file("secret/shadow", "root:SECRET-HASH:19000::::::\n");
  m_tree.file("c/Quenvale/logs/real.txt", "a real log\r\n");
  m_tree.file("c/Quenvale/logs/swapped.txt", "an ordinary log, until it is swapped\r\n");
  fs::create_symlink(secret, m_tree / "c/Quenvale/logs/zz.txt");
  fs::create_symlink(secret, m_tree / "c/Quenvale/debuglog.txt");
  SwappingEnv swapping(*m_env, secret);
  auto package = build(swapping);
  ASSERT_TRUE(package.isOk()) << package.status().message();
  const std::string zipped = commandOutput("unzip -p " + defaultZip().string());
  EXPECT_EQ(zipped.find("SECRET-HASH"), std::string::npos);
  EXPECT_NE(zipped.find("a real log"), std::string::npos);
  const std::string manifest = readBytes(work() / "manifest.txt");
  for (const char* line :
       {"  debuglog.txt\ta link, not followed\r\n", "  logs\\zz.txt\ta link, not followed\r\n"}) {
    EXPECT_NE(manifest.find(line), std::string::npos) << line << manifest;
  }
  EXPECT_NE(manifest.find("  logs\\swapped.txt\tcannot be copied: "), std::string::npos)
      << manifest;
  EXPECT_NE(manifest.find("swapped.txt is a link, not followed"), std::string::npos) << manifest;
  std::string names;
  for (const PackagedFile& f : package->files) names += f.name + " ";
  EXPECT_EQ(names, "database_issues.csv general.txt manifest.txt real.txt system_files.csv ");
}

// A log named like one of the package's own files never replaces it: the report keeps its bytes.
TEST_F(PackageTest, ALogCannotReplaceTheReport) {
  m_tree.file("c/Quenvale/logs/general.txt", "not the report");
  m_tree.file("c/Quenvale/logs/manifest.txt", "not the manifest");
  ASSERT_TRUE(build().isOk());
  EXPECT_TRUE(readBytes(work() / "general.txt").starts_with("Quenvale Diagnostic Information\r\n"));
  const std::string manifest = readBytes(work() / "manifest.txt");
  EXPECT_TRUE(manifest.starts_with("VelDiag diagnostic package manifest\r\n")) << manifest;
  EXPECT_NE(manifest.find("  logs\\general.txt\tits name is one of the package's own files"),
            std::string::npos);
}

// The manifest lists every other file with its size and SHA-256, as sha256sum computes them.
TEST_F(PackageTest, TheManifestHoldsEachFilesSizeAndDigest) {
  m_tree.file("c/Quenvale/debuglog.txt", "current log\r\n");
  m_tree.file("c/Quenvale/logs/debuglog_2026_12_12.txt", "dated log\r\n");
  ASSERT_TRUE(build().isOk());
  const std::string manifest = readBytes(work() / "manifest.txt");
  EXPECT_NE(manifest.find("\r\nDatabase check: not run\r\n"), std::string::npos) << manifest;
  for (const char* name : {"database_issues.csv", "debuglog.txt", "debuglog_2026_12_12.txt",
                           "general.txt", "system_files.csv"}) {
    const fs::path file = work() / name;
    const std::string line = std::string("  ") + name + "\t" + std::to_string(fs::file_size(file)) +
                             "\t" + commandOutput("sha256sum " + file.string()).substr(0, 64) +
                             "\r\n";
    EXPECT_NE(manifest.find(line), std::string::npos) << line << manifest;
  }
}

// A 3 GB log (sparse, so the test costs no disk) goes in as its last 25 MiB after the note, in
// bounded memory; the zip holds its tail.
TEST_F(PackageTest, AHugeLogGoesInAsItsTailInBoundedMemory) {
  const fs::path big = m_tree / "c/Quenvale/logs/huge.txt";
  fs::create_directories(big.parent_path());
  const uint64_t size = uint64_t(3) << 30;
  {
    platform::testing::writeBytes(big, "");
    fs::resize_file(big, size - 12);
    std::FILE* f = std::fopen(big.c_str(), "ab");
    ASSERT_NE(f, nullptr);
    std::fputs("\nLAST LINE\r\n", f);
    std::fclose(f);
  }
  ASSERT_EQ(fs::file_size(big), size);
  auto package = build();
  ASSERT_TRUE(package.isOk()) << package.status().message();
  const std::string copy = readBytes(work() / "huge.txt");
  EXPECT_LE(copy.size(), PackageLimits().logLimit);
  EXPECT_GT(copy.size(), PackageLimits().logLimit - 4096);
  EXPECT_TRUE(copy.starts_with("*** VelDiag: this log held 3221225472 bytes; the first "))
      << copy.substr(0, 120);
  EXPECT_TRUE(copy.ends_with("\nLAST LINE\r\n"));
  const std::string member = commandOutput("unzip -p " + defaultZip().string() + " huge.txt");
  EXPECT_EQ(member, copy);
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  EXPECT_LT(usage.ru_maxrss, 1024 * 1024) << "peak resident KiB; a whole-log copy needs 3 GiB";
}

// An Env whose disks have only so much room.
class SmallDiskEnv : public platform::EnvWrapper {
 public:
  SmallDiskEnv(platform::Env& target, uint64_t free) : EnvWrapper(target), m_free(free) {}
  Result<uint64_t> freeSpace(const fs::path&) override { return m_free; }

 private:
  uint64_t m_free;
};

// Too little room: the build stops before writing with a clear message; a disk that fills up
// during the build fails it too. Either way the previous zip is kept and the work folder gives
// its room back.
TEST_F(PackageTest, AFullDiskKeepsThePreviousZip) {
  ASSERT_TRUE(build().isOk());
  const std::string earlier = readBytes(defaultZip());
  m_tree.file("c/Quenvale/logs/debuglog_2026_12_12.txt", std::string(3 << 20, 'x'));

  SmallDiskEnv small(*m_env, 5 << 20);
  auto refused = build(small);
  ASSERT_FALSE(refused.isOk());
  EXPECT_EQ(refused.status().code(), StatusCode::kIoError);
  EXPECT_TRUE(refused.status().message().starts_with("not enough free space for the package: "))
      << refused.status().message();
  EXPECT_NE(refused.status().message().find("(the previous package is kept)"), std::string::npos);
  EXPECT_FALSE(fs::exists(work() / "general.txt")) << "nothing written";
  EXPECT_EQ(readBytes(defaultZip()), earlier);

  platform::FaultEnv full(*m_env);
  full.failAt(platform::FaultPoint::kWrite, 3, ENOSPC, /*failFromThenOn=*/true);
  auto failed = build(full);
  ASSERT_FALSE(failed.isOk());
  EXPECT_NE(failed.status().message().find("No space left on device"), std::string::npos)
      << failed.status().message();
  EXPECT_EQ(readBytes(defaultZip()), earlier);
  EXPECT_TRUE(fs::is_empty(work()));
}

// A stop request ends the build with kCancelled and keeps the previous zip.
TEST_F(PackageTest, ACancelledBuildKeepsThePreviousZip) {
  ASSERT_TRUE(build().isOk());
  const std::string earlier = readBytes(defaultZip());
  m_tree.file("c/Quenvale/logs/debuglog_2026_12_12.txt", std::string(3 << 20, 'y'));
  std::stop_source stop;
  PackageOptions options;
  options.stop = stop.get_token();
  PackageProgress progress;
  progress.step = [&](std::string_view step) {
    if (step == "Zipping") stop.request_stop();
  };
  auto installation = fileaccess::Installation::atAppPath("C:\\Quenvale", *m_env);
  auto cancelled = buildPackage(installation, m_inputs, options, progress);
  ASSERT_FALSE(cancelled.isOk());
  EXPECT_EQ(cancelled.status().code(), StatusCode::kCancelled);
  EXPECT_EQ(readBytes(defaultZip()), earlier);
  EXPECT_EQ(
      std::distance(fs::directory_iterator(defaultZip().parent_path()), fs::directory_iterator()),
      1);
}

// The preview names what the build would take, cut and skip, and writes nothing.
TEST_F(PackageTest, ThePreviewWritesNothing) {
  m_tree.file("c/Quenvale/logs/debuglog_2026_12_12.txt", "dated\r\n");
  fs::create_symlink("/etc/passwd", m_tree / "c/Quenvale/logs/zz.txt");
  auto installation = fileaccess::Installation::atAppPath("C:\\Quenvale", *m_env);
  auto preview = previewPackage(installation, m_inputs);
  ASSERT_TRUE(preview.isOk()) << preview.status().message();
  std::string names;
  for (const PackagedFile& f : preview->package.files) names += f.name + " ";
  EXPECT_EQ(names,
            "database_issues.csv debuglog_2026_12_12.txt general.txt manifest.txt "
            "system_files.csv ");
  ASSERT_EQ(preview->package.logs.size(), 2u);
  EXPECT_EQ(preview->package.logs[1].reason, "a link, not followed");
  EXPECT_EQ(preview->package.zipPath, defaultZip());
  EXPECT_TRUE(preview->enoughSpace);
  EXPECT_FALSE(fs::exists(work()));
  EXPECT_FALSE(fs::exists(defaultZip().parent_path()));
}

}  // namespace
}  // namespace veldiag::package
