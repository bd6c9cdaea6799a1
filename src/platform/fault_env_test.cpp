/*
 * Tests FaultEnv over a PosixEnv whose drive C maps to a temporary folder holding c/data.txt. Each
 * test installs plans with failAt, runs operations through the Env or through files opened with
 * it, and checks the Status codes, the seen and failed counts, and what the folder holds
 * afterwards. failAt and reset are called between steps, so each check counts from the latest
 * plan.
 */
#include "platform/fault_env.h"

#include <gtest/gtest.h>

#include "platform/file.h"
#include "platform/posix/posix_env.h"
#include "platform/testing/test_folder.h"

namespace veldiag::platform {
namespace {

class FaultEnvTest : public ::testing::Test {
 protected:
  // data.txt is made before the Env, so every test starts with its contents equal to "original".
  void SetUp() override {
    m_tree.file("c/data.txt", "original");
    HostConfig config;
    config.drives['C'] = m_tree.path() / "c";
    m_base = std::make_unique<PosixEnv>(config, Settings(""));
    m_env = std::make_unique<FaultEnv>(*m_base);
  }
  // Replaces C:\data.txt with two writes; the Status of the first step that failed.
  Status replaceInTwoWrites() {
    auto file = m_env->openFile(R"(C:\data.txt)", OpenMode::kReplace);
    if (!file) return file.status();
    Status first = file->write("new ");
    // The second write is skipped after a failed first one, so a first-write case fails exactly
    // one operation.
    Status second = first.isOk() ? file->write("contents") : Status::ok();
    // Close runs even after a failed write, so the test can then check that no temporary file was
    // left.
    Status closed = file->close();
    if (!first.isOk()) return first;
    if (!second.isOk()) return second;
    return closed;
  }

  testing::TestFolder m_tree;
  std::unique_ptr<PosixEnv> m_base;
  std::unique_ptr<FaultEnv> m_env;
};

TEST_F(FaultEnvTest, AFailedReplaceLeavesTheOriginal) {
  static const struct {
    const char* name;
    FaultPoint point;
    int nth;
  } kCases[] = {
      {"open fails", FaultPoint::kOpen, 1},
      {"first write fails", FaultPoint::kWrite, 1},
      {"second write fails", FaultPoint::kWrite, 2},
      {"close fails", FaultPoint::kClose, 1},
  };
  // Each failAt zeroes the counts, so failed() == 1 checks this case alone; the folder must then
  // hold only data.txt.
  for (const auto& c : kCases) {
    m_env->failAt(c.point, c.nth, ENOSPC);
    Status st = replaceInTwoWrites();
    EXPECT_FALSE(st.isOk()) << c.name;
    EXPECT_EQ(m_env->failed(), 1) << c.name;
    EXPECT_EQ(m_tree.read("c/data.txt"), "original") << c.name;
    size_t count = 0;
    for ([[maybe_unused]] const auto& e :
         std::filesystem::directory_iterator(m_tree.path() / "c")) {
      ++count;
    }
    EXPECT_EQ(count, 1u) << c.name << ": a temporary file was left behind";
  }
  // After reset the same replace succeeds, so the earlier failures came only from the plans.
  m_env->reset();
  EXPECT_TRUE(replaceInTwoWrites().isOk());
  EXPECT_EQ(m_tree.read("c/data.txt"), "new contents");
}

TEST_F(FaultEnvTest, OtherOperationsAndCounting) {
  m_env->failAt(FaultPoint::kRename, 1);
  // The default errno is EIO, which the test expects to come out as kIoError.
  EXPECT_EQ(m_env->rename(R"(C:\data.txt)", R"(C:\other.txt)").code(), StatusCode::kIoError);
  EXPECT_TRUE(m_env->rename(R"(C:\data.txt)", R"(C:\other.txt)").isOk());  // only the first
  EXPECT_EQ(m_env->seen(FaultPoint::kRename), 2);
  // With failFromThenOn both removes fail, so other.txt is still there for the remove after reset.
  m_env->failAt(FaultPoint::kRemove, 1, EACCES, true);
  EXPECT_EQ(m_env->removeFile(R"(C:\other.txt)").code(), StatusCode::kAccessDenied);
  EXPECT_EQ(m_env->removeFile(R"(C:\other.txt)").code(), StatusCode::kAccessDenied);
  m_env->reset();
  EXPECT_TRUE(m_env->removeFile(R"(C:\other.txt)").isOk());  // nothing fails once it is gone
  m_env->failAt(FaultPoint::kCreateFolder, 1, ENOENT);
  EXPECT_EQ(m_env->createFolder(R"(C:\new)").code(), StatusCode::kNotFound);
  {
    m_tree.file("c/read.txt", "line\r\n");
    m_env->failAt(FaultPoint::kRead, 1);
    auto file = m_env->openFile(R"(C:\read.txt)", OpenMode::kRead);
    ASSERT_TRUE(file.isOk());
    // The kRead plan lets the open through; the first read fails, so readLine yields nothing and
    // the error is kept in readStatus.
    EXPECT_FALSE(file->readLine().has_value());
    EXPECT_EQ(file->readStatus().code(), StatusCode::kIoError);
  }
}

// The file layer under the host's files: every kind is counted on its own and over all kinds, and
// kAny fails the nth operation whatever its kind, and every later one.
TEST_F(FaultEnvTest, EveryKindCountsAndAnyKindFails) {
  std::filesystem::path path = m_tree.file("c/f.bin", "0123456789");
  // Counted over all kinds, so the 4th operation of any kind fails and so does every later one, as
  // the numbered comments trace.
  m_env->failAt(FaultPoint::kAny, 4, ENOSPC, true);
  auto file = m_env->openHostFile(path, FileMode::kReadWrite);  // 1: open
  ASSERT_TRUE(file.isOk());
  char byte = 0;
  EXPECT_TRUE(file->readAt(0, &byte, 1).isOk());              // 2: read
  EXPECT_TRUE(file->writeAt(0, "x", 1).isOk());               // 3: write
  EXPECT_EQ(file->sync().code(), StatusCode::kIoError);       // 4: sync, the first to fail
  EXPECT_EQ(file->truncate(1).code(), StatusCode::kIoError);  // 5: truncate, and on
  EXPECT_FALSE(m_env->renameFile(path, path.string() + ".new").isOk());  // 6: rename
  EXPECT_EQ(m_env->seen(FaultPoint::kOpen), 1);
  EXPECT_EQ(m_env->seen(FaultPoint::kRead), 1);
  EXPECT_EQ(m_env->seen(FaultPoint::kWrite), 1);
  EXPECT_EQ(m_env->seen(FaultPoint::kSync), 1);
  EXPECT_EQ(m_env->seen(FaultPoint::kAny), 6);
  EXPECT_EQ(m_env->failed(), 3);
  // The write landed and the failed truncate did nothing, so one byte changed and the length
  // stayed ten.
  EXPECT_EQ(m_tree.read("c/f.bin"), "x123456789");
}

}  // namespace
}  // namespace veldiag::platform
