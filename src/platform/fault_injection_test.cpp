#include "platform/fault_injection.h"

#include <gtest/gtest.h>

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
    Status second = first.isOk() ? file->write("contents") : Status::ok();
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
    ScopedFaultInjection fault(c.point, c.nth, ENOSPC);
    Status st = replaceInTwoWrites();
    EXPECT_FALSE(st.isOk()) << c.name;
    EXPECT_EQ(fault.failed(), 1) << c.name;
    EXPECT_EQ(m_tree.read("c/data.txt"), "original") << c.name;
    size_t count = 0;
    for ([[maybe_unused]] const auto& e :
         std::filesystem::directory_iterator(m_tree.path() / "c")) {
      ++count;
    }
    EXPECT_EQ(count, 1u) << c.name << ": a temporary file was left behind";
  }
  EXPECT_TRUE(replaceInTwoWrites().isOk());
  EXPECT_EQ(m_tree.read("c/data.txt"), "new contents");
}

TEST_F(FaultInjectionTest, OtherOperationsAndCounting) {
  {
    ScopedFaultInjection fault(FaultPoint::kRename, 1);
    EXPECT_EQ(m_host->rename(R"(C:\data.txt)", R"(C:\other.txt)").code(), StatusCode::kIoError);
    EXPECT_TRUE(m_host->rename(R"(C:\data.txt)", R"(C:\other.txt)").isOk());  // only the first
    EXPECT_EQ(fault.seen(), 2);
  }
  {
    ScopedFaultInjection fault(FaultPoint::kRemove, 1, EACCES, true);
    EXPECT_EQ(m_host->removeFile(R"(C:\other.txt)").code(), StatusCode::kAccessDenied);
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
    auto file = m_host->openFile(R"(C:\read.txt)", OpenMode::kRead);
    ASSERT_TRUE(file.isOk());
    EXPECT_FALSE(file->readLine().has_value());
    EXPECT_EQ(file->readStatus().code(), StatusCode::kIoError);
  }
}

}  // namespace
}  // namespace veldiag::platform
