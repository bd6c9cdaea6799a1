/*
 * Tests writeFileAtomically and copyFileAtomically against the system Env inside a fresh test
 * folder. Besides checking contents, each test checks that no temporary file is left beside the
 * target. A FaultEnv fails each step of a write in turn, and the target must keep its old bytes
 * each time.
 */
#include "sample/file_writer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "platform/fault_env.h"
#include "platform/testing/test_env.h"
#include "platform/testing/test_folder.h"

namespace veldiag::sample {
namespace {

using platform::testing::readBytes;

class FileWriterTest : public ::testing::Test {
 protected:
  // Lists only the folder's direct children, sorted so comparisons do not depend on directory
  // order.
  std::vector<std::string> namesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
      names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  platform::Env& m_env = platform::testing::systemEnv();
  platform::testing::TestFolder m_tree;
  const std::filesystem::path m_folder = m_tree.path();
};

TEST_F(FileWriterTest, WritesReplacesAndCreatesFolders) {
  // Contains a NUL, CR LF and 0xFF; the explicit length of 6 keeps the bytes after the NUL.
  const std::string binary("a\0b\r\n\xff", 6);
  static const struct {
    const char* relative;
    std::string bytes;
  } kCases[] = {
      {"one.txt", "first"},
      {"one.txt", "second, longer than the first"},
      {"one.txt", ""},
      {"Databases/Quenvale/Math/course.dat", binary},
  };
  // The cases run in order on the same file: a longer text replaces a shorter one and is then
  // emptied, so no old bytes may remain. The last case creates several missing folders.
  for (const auto& c : kCases) {
    const auto path = m_folder / c.relative;
    ASSERT_TRUE(writeFileAtomically(m_env, path, c.bytes).isOk()) << c.relative;
    EXPECT_EQ(readBytes(path), c.bytes) << c.relative;
  }
  // Only these two names remain, so no temporary file survived any case.
  EXPECT_EQ(namesIn(m_folder), (std::vector<std::string>{"Databases", "one.txt"}));
}

TEST_F(FileWriterTest, FailureLeavesTargetAndNoTemporaryFile) {
  std::ofstream(m_folder / "plain") << "a file, not a folder";
  std::filesystem::create_directories(m_folder / "folder");
  // plain/below.txt fails because its parent is a file; "folder" fails because the rename cannot
  // replace a folder with a file.
  static const char* const kCases[] = {"plain/below.txt", "folder"};
  for (const char* relative : kCases) {
    EXPECT_FALSE(writeFileAtomically(m_env, m_folder / relative, "data").isOk()) << relative;
  }
  EXPECT_EQ(readBytes(m_folder / "plain"), "a file, not a folder");
  EXPECT_TRUE(std::filesystem::is_directory(m_folder / "folder"));
  EXPECT_EQ(namesIn(m_folder), (std::vector<std::string>{"folder", "plain"}));
}

// A step that fails half-way (the disk full at the write, the rename refused) leaves the old
// file as it was and no temporary file beside it.
TEST_F(FileWriterTest, FailedStepLeavesTargetAndNoTemporaryFile) {
  static const struct {
    const char* name;
    platform::FaultPoint point;
    int err;
  } kCases[] = {
      {"open", platform::FaultPoint::kOpen, EACCES},
      {"write", platform::FaultPoint::kWrite, ENOSPC},
      {"close", platform::FaultPoint::kClose, EIO},
      {"rename", platform::FaultPoint::kRename, EIO},
  };
  std::ofstream(m_folder / "table.ini") << "old";
  for (const auto& c : kCases) {
    // A fresh FaultEnv wraps the system Env for each case.
    platform::FaultEnv fault(m_env);
    fault.failAt(c.point, 1, c.err);
    EXPECT_FALSE(writeFileAtomically(fault, m_folder / "table.ini", "new").isOk()) << c.name;
    // Makes sure the injected fault was actually reached, so the failure comes from the chosen
    // step.
    EXPECT_EQ(fault.failed(), 1) << c.name;
    EXPECT_EQ(readBytes(m_folder / "table.ini"), "old") << c.name;
    EXPECT_EQ(namesIn(m_folder), (std::vector<std::string>{"table.ini"})) << c.name;
  }
}

TEST_F(FileWriterTest, CopiesWholeOrNotAtAll) {
  const std::string big(200000, 'x');  // more than one read of the copy
  std::ofstream(m_folder / "source.dbf", std::ios::binary) << big;
  // The folder sub does not exist yet; the copy creates it.
  ASSERT_TRUE(copyFileAtomically(m_env, m_folder / "source.dbf", m_folder / "sub/copy.dbf").isOk());
  EXPECT_EQ(readBytes(m_folder / "sub/copy.dbf"), big);

  static const struct {
    const char* name;
    const char* from;
    const char* to;
  } kFailures[] = {
      {"missing source", "absent.dbf", "copy2.dbf"},
      {"source is a folder", "sub", "copy3.dbf"},
      {"target below a file", "source.dbf", "source.dbf/copy.dbf"},
  };
  // A missing source fails at open, a folder as source fails at open or read, and a target below a
  // file fails when its folder is created.
  for (const auto& c : kFailures) {
    EXPECT_FALSE(copyFileAtomically(m_env, m_folder / c.from, m_folder / c.to).isOk()) << c.name;
  }
  // None of the failed copies left a target or temporary file behind.
  EXPECT_EQ(namesIn(m_folder), (std::vector<std::string>{"source.dbf", "sub"}));
  EXPECT_EQ(namesIn(m_folder / "sub"), (std::vector<std::string>{"copy.dbf"}));
  EXPECT_TRUE(syncFileSystemOf(m_env, m_folder).isOk());
  // Syncing a folder that does not exist fails because the folder cannot be opened.
  EXPECT_FALSE(syncFileSystemOf(m_env, m_folder / "absent").isOk());
}

}  // namespace
}  // namespace veldiag::sample
