/*
 * Tests that injected host failures come back as failed Statuses and are counted as
 * ScopedFaultInjection reports them. The fixture maps drive C to a temporary folder holding
 * data.txt. One test replaces that file while a single operation of one kind fails, then checks
 * that the original survives and that no temporary file is left. The others check the status code
 * each errno gives, that failFromThenOn keeps failing, and that kAny counts every kind in one
 * sequence.
 */
#include "platform/fault_injection.h"

#include <gtest/gtest.h>

#include "platform/file.h"
#include "platform/host.h"
#include "platform/testing/test_folder.h"

namespace veldiag::platform {
namespace {

class FaultInjectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_tree.file("c/data.txt", "original");
    HostConfig config;
    config.drives['C'] = m_tree.path() / "c";
    m_host = std::make_unique<Host>(config);
  }
  // Replaces C:\data.txt with two writes; the Status of the first step that failed.
  Status replaceInTwoWrites() {
    auto file = m_host->openFile(R"(C:\data.txt)", OpenMode::kReplace);
    if (!file) return file.status();
    Status first = file->write("new ");
    // The second write is skipped once the first has failed, so the "first write fails" case never
    // reaches write 2.
    Status second = first.isOk() ? file->write("contents") : Status::ok();
    // Close runs even after a failed write. The status returned is the earliest failure in the
    // order write, write, close.
    Status closed = file->close();
    if (!first.isOk()) return first;
    if (!second.isOk()) return second;
    return closed;
  }

  testing::TestFolder m_tree;
  std::unique_ptr<Host> m_host;
};

TEST_F(FaultInjectionTest, AFailedReplaceLeavesTheOriginal) {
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
  for (const auto& c : kCases) {
    // Each case builds its own injection inside the loop, so counting restarts at 1 and the fault
    // ends before the next case.
    ScopedFaultInjection fault(c.point, c.nth, ENOSPC);
    Status st = replaceInTwoWrites();
    EXPECT_FALSE(st.isOk()) << c.name;
    // Exactly one failure per case: with nth 2 and failFromThenOn false, only the second write
    // fails.
    EXPECT_EQ(fault.failed(), 1) << c.name;
    EXPECT_EQ(m_tree.read("c/data.txt"), "original") << c.name;
    size_t count = 0;
    // Only data.txt may remain in the folder: a kReplace that failed at any step must leave no
    // second entry.
    for ([[maybe_unused]] const auto& e :
         std::filesystem::directory_iterator(m_tree.path() / "c")) {
      ++count;
    }
    EXPECT_EQ(count, 1u) << c.name << ": a temporary file was left behind";
  }
  // No injection is alive here, so the same replace succeeds and its two writes join into the new
  // contents.
  EXPECT_TRUE(replaceInTwoWrites().isOk());
  EXPECT_EQ(m_tree.read("c/data.txt"), "new contents");
}

TEST_F(FaultInjectionTest, OtherOperationsAndCounting) {
  {
    ScopedFaultInjection fault(FaultPoint::kRename, 1);
    // The default err is EIO, which is reported as kIoError.
    EXPECT_EQ(m_host->rename(R"(C:\data.txt)", R"(C:\other.txt)").code(), StatusCode::kIoError);
    EXPECT_TRUE(m_host->rename(R"(C:\data.txt)", R"(C:\other.txt)").isOk());  // only the first
    // seen() counts both renames, the failed one and the one that went through.
    EXPECT_EQ(fault.seen(), 2);
  }
  {
    ScopedFaultInjection fault(FaultPoint::kRemove, 1, EACCES, true);
    EXPECT_EQ(m_host->removeFile(R"(C:\other.txt)").code(), StatusCode::kAccessDenied);
    // With failFromThenOn, the second remove fails as well.
    EXPECT_EQ(m_host->removeFile(R"(C:\other.txt)").code(), StatusCode::kAccessDenied);
  }
  EXPECT_TRUE(m_host->removeFile(R"(C:\other.txt)").isOk());  // nothing fails once it is gone
  {
    ScopedFaultInjection fault(FaultPoint::kCreateFolder, 1, ENOENT);
    EXPECT_EQ(m_host->createFolder(R"(C:\new)").code(), StatusCode::kNotFound);
  }
  {
    m_tree.file("c/read.txt", "line\r\n");
    ScopedFaultInjection fault(FaultPoint::kRead, 1);
    // Opening is a kOpen operation, not a kRead one, so it succeeds; only the first read fails.
    auto file = m_host->openFile(R"(C:\read.txt)", OpenMode::kRead);
    ASSERT_TRUE(file.isOk());
    EXPECT_FALSE(file->readLine().has_value());
    // readLine gives no line, and the failure is kept for readStatus to report.
    EXPECT_EQ(file->readStatus().code(), StatusCode::kIoError);
  }
}

// The file layer under the host's files: every kind is counted on its own and over all kinds, and
// kAny fails the nth operation whatever its kind, and every later one.
TEST_F(FaultInjectionTest, EveryKindCountsAndAnyKindFails) {
  std::filesystem::path path = m_tree.file("c/f.bin", "0123456789");
  // With nth 4 and failFromThenOn, operations 4, 5 and 6 fail, which makes failed() equal 3.
  ScopedFaultInjection fault(FaultPoint::kAny, 4, ENOSPC, true);
  auto file = File::open(path, FileMode::kReadWrite);  // 1: open
  ASSERT_TRUE(file.isOk());
  char byte = 0;
  EXPECT_TRUE(file->readAt(0, &byte, 1).isOk());                  // 2: read
  EXPECT_TRUE(file->writeAt(0, "x", 1).isOk());                   // 3: write
  EXPECT_EQ(file->sync().code(), StatusCode::kIoError);           // 4: sync, the first to fail
  EXPECT_EQ(file->truncate(1).code(), StatusCode::kIoError);      // 5: truncate, and on
  EXPECT_FALSE(renameFile(path, path.string() + ".new").isOk());  // 6: rename
  EXPECT_EQ(fault.seen(FaultPoint::kOpen), 1);
  EXPECT_EQ(fault.seen(FaultPoint::kRead), 1);
  EXPECT_EQ(fault.seen(FaultPoint::kWrite), 1);
  EXPECT_EQ(fault.seen(FaultPoint::kSync), 1);
  EXPECT_EQ(fault.seen(FaultPoint::kAny), 6);
  EXPECT_EQ(fault.failed(), 3);
  // The write at step 3 came before the failures began, so "x" replaced the first byte.
  EXPECT_EQ(m_tree.read("c/f.bin"), "x123456789");
}

}  // namespace
}  // namespace veldiag::platform
