// What the package makes of the logs it finds: the limits of the settings, which logs it takes,
// cuts or leaves out and why, and the streaming copy of a cut log.
#include "package/log_collection.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/testing/test_env.h"
#include "platform/testing/test_folder.h"

namespace veldiag::package {
namespace {

namespace fs = std::filesystem;
using platform::testing::TestFolder;

platform::Env& env() { return platform::testing::systemEnv(); }

TEST(PackageLimitsTest, ReadsSizesWithUnitsAndRefusesOthers) {
  static const struct {
    const char* value;
    uint64_t expected;  // 0: refused
  } kCases[] = {
      {"26214400", 26214400},
      {"25 MiB", 25u << 20},
      {"25M", 25u << 20},
      {"25mb", 25u << 20},
      {"1 GiB", 1u << 30},
      {"64 KiB", 64u << 10},
      {"4096 bytes", 4096},
      {"4095", 0},
      {"lots", 0},
      {"25 furlongs", 0},
      {"-1", 0},
      {"", 0},
      {"99999999999999 GiB", 0},
  };
  for (const auto& c : kCases) {
    Settings settings(std::string("package_log_limit = ") + c.value + "\n",
                      [](const std::string&) { return std::nullopt; });
    auto limits = packageLimitsFrom(settings);
    if (c.expected == 0) {
      ASSERT_FALSE(limits.isOk()) << c.value;
      EXPECT_NE(limits.status().message().find("package_log_limit"), std::string::npos);
    } else {
      ASSERT_TRUE(limits.isOk()) << c.value << ": " << limits.status().message();
      EXPECT_EQ(limits->logLimit, c.expected) << c.value;
      EXPECT_EQ(limits->packageLimit, PackageLimits().packageLimit) << "the default stays";
    }
  }
}

std::string plannedText(const std::vector<PlannedLog>& logs) {
  std::string text;
  for (const PlannedLog& log : logs) {
    text += log.shownName + ": ";
    text += log.action == LogAction::kTaken ? "taken"
            : log.action == LogAction::kCut ? "cut"
                                            : "skipped (" + log.reason + ")";
    text += "\n";
  }
  return text;
}

// Only regular files inside the installation are taken; every other name is listed with why.
TEST(PlanLogsTest, TakesOnlyRegularFilesInsideTheInstallation) {
  TestFolder tree;
  tree.file("outside/secret.txt", "root only");
  tree.file("install/DebugLog.TXT", "current");
  tree.file("install/logs/a.txt", "a");
  tree.file("install/logs/b.log", "not a *.txt");
  tree.file("install/logs/.hidden.txt", "hidden");
  tree.folder("install/logs/folder.txt");
  tree.file("install/logs/general.txt", "would replace the report");
  fs::create_symlink(tree / "outside/secret.txt", tree / "install/logs/zz.txt");
  ASSERT_EQ(::mkfifo((tree / "install/logs/pipe.txt").c_str(), 0600), 0);
  auto logs = planLogs(env(), tree / "install", PackageLimits(), {"general.txt"}, 0);
  EXPECT_EQ(plannedText(logs),
            "DebugLog.TXT: taken\n"
            "logs\\.hidden.txt: skipped (a hidden or system file)\n"
            "logs\\a.txt: taken\n"
            "logs\\general.txt: skipped (its name is one of the package's own files)\n"
            "logs\\pipe.txt: skipped (not a regular file)\n"
            "logs\\zz.txt: skipped (a link, not followed)\n");
}

TEST(PlanLogsTest, LinksAsTheDebugLogOrTheLogsFolderAreNotFollowed) {
  TestFolder tree;
  tree.file("outside/secret.txt", "root only");
  tree.folder("install");
  fs::create_symlink(tree / "outside/secret.txt", tree / "install/debuglog.txt");
  fs::create_directory_symlink(tree / "outside", tree / "install/logs");
  auto logs = planLogs(env(), tree / "install", PackageLimits(), {}, 0);
  EXPECT_EQ(plannedText(logs),
            "debuglog.txt: skipped (a link, not followed)\n"
            "logs\\: skipped (the logs folder is a link, not followed)\n");
}

// A log over the log limit is cut; over the package limit the oldest dated logs go first and the
// current debug log last; a dated log of the debug log's name replaces it, as the product's copy
// did.
TEST(PlanLogsTest, CutsBigLogsAndKeepsThePackageWithinItsLimit) {
  TestFolder tree;
  auto dated = [&](const char* name, int daysAgo, size_t size) {
    fs::path path = tree.file(std::string("install/logs/") + name, std::string(size, 'x'));
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(24 * daysAgo));
  };
  tree.file("install/debuglog.txt", std::string(6000, 'd'));
  dated("old.txt", 30, 5000);
  dated("older.txt", 40, 5000);
  dated("new.txt", 1, 5000);
  dated("huge.txt", 2, 50000);
  PackageLimits limits;
  limits.logLimit = 10000;
  limits.packageLimit = 28000;
  auto logs = planLogs(env(), tree / "install", limits, {}, 1000);
  // 1000 + 6000 + 10000 (huge, cut) + 3 x 5000 = 32000: the oldest dated log must go.
  EXPECT_EQ(plannedText(logs),
            "debuglog.txt: taken\n"
            "logs\\huge.txt: cut\n"
            "logs\\new.txt: taken\n"
            "logs\\old.txt: taken\n"
            "logs\\older.txt: skipped (left out to keep the package within its limit of 27.3 "
            "KiB)\n");
  EXPECT_EQ(logs[1].packagedBytes, 10000u);
  EXPECT_EQ(logs[4].packagedBytes, 0u);

  tree.file("install/logs/debuglog.txt", "dated copy of the name");
  logs = planLogs(env(), tree / "install", PackageLimits(), {}, 0);
  EXPECT_EQ(logs[0].reason, "replaced by logs\\debuglog.txt of the same name");
}

// A cut log starts with the note and goes on at a line's start; its bytes are the log's last ones
// and the digest is of what was written.
TEST(CopyPlannedLogTest, ACutLogIsItsLastLinesAfterANote) {
  TestFolder tree;
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "line " + std::to_string(i) + "\r\n";
  tree.file("install/logs/big.txt", text);
  PackageLimits limits;
  limits.logLimit = 64 * 1024;
  auto logs = planLogs(env(), tree / "install", limits, {}, 0);
  ASSERT_EQ(logs.size(), 1u);
  ASSERT_EQ(logs[0].action, LogAction::kCut);
  auto copied = copyPlannedLog(env(), tree / "install", logs[0], limits.logLimit, tree / "out.txt");
  ASSERT_TRUE(copied.isOk()) << copied.status().message();
  const std::string out = platform::testing::readBytes(tree / "out.txt");
  EXPECT_EQ(out.size(), copied->size);
  EXPECT_LE(out.size(), limits.logLimit);
  const size_t noteEnd = out.find("\r\n") + 2;
  const std::string kept = out.substr(noteEnd);
  EXPECT_EQ(out.substr(0, noteEnd), cutNote(text.size(), kept.size()));
  EXPECT_TRUE(text.ends_with(kept));
  EXPECT_TRUE(kept.starts_with("line ")) << "the first kept line is whole";
  EXPECT_EQ(text[text.size() - kept.size() - 1], '\n');
  EXPECT_GT(kept.size(), limits.logLimit - 1024);
  EXPECT_EQ(copied->sha256.size(), 64u);
}

}  // namespace
}  // namespace veldiag::package
