/*
 * Tests HostFile against the system Env in a temporary folder. They cover line splitting for each
 * line end and across read chunks, kReplace changing the target only on close and keeping its
 * permissions, what each open mode allows or refuses, and a write that follows readLine.
 */
#include "platform/host_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/testing/test_env.h"
#include "platform/testing/test_folder.h"

namespace veldiag::platform {
namespace {

Env& env() { return testing::systemEnv(); }

// Reads until readLine gives nullopt; a read error would end the list the same way.
std::vector<std::string> allLines(HostFile& file) {
  std::vector<std::string> lines;
  while (auto line = file.readLine()) lines.push_back(*line);
  return lines;
}

TEST(HostFileTest, ReadsLinesWithAnyLineEnd) {
  using Lines = std::vector<std::string>;
  // 200000 bytes span four 64 KiB reads, so this line is built across several refills.
  std::string big(200000, 'x');  // longer than one read chunk
  static const struct {
    const char* name;
    std::string bytes;
    Lines expected;
  } kCases[] = {
      {"CR LF", "a\r\nb\r\n", {"a", "b"}},
      {"LF", "a\nb\n", {"a", "b"}},
      {"CR alone", "a\rb\r", {"a", "b"}},
      {"no final line end", "a\r\nb", {"a", "b"}},
      {"empty lines kept", "\r\n\r\na", {"", "", "a"}},
      {"empty file", "", {}},
      {"long line", big + "\r\nend", {big, "end"}},
  };
  testing::TestFolder tree;
  for (const auto& c : kCases) {
    auto path = tree.file("lines.txt", c.bytes);
    auto file = HostFile::open(env(), path, OpenMode::kRead);
    ASSERT_TRUE(file.isOk()) << c.name;
    EXPECT_EQ(allLines(*file), c.expected) << c.name;
  }
}

TEST(HostFileTest, CrLfSplitAcrossReadChunks) {
  testing::TestFolder tree;
  // The first 65535 bytes plus the CR fill exactly one 64 KiB chunk, so the LF arrives only with
  // the second fill.
  std::string first(64 * 1024 - 1, 'a');  // the CR is the last byte of the first chunk
  auto path = tree.file("split.txt", first + "\r\nb");
  auto file = HostFile::open(env(), path, OpenMode::kRead);
  ASSERT_TRUE(file.isOk());
  EXPECT_EQ(allLines(*file), (std::vector<std::string>{first, "b"}));
}

TEST(HostFileTest, ReplaceWritesOnlyOnSuccessfulClose) {
  testing::TestFolder tree;
  auto path = tree.file("data.txt", "old contents");
  {
    auto file = HostFile::open(env(), path, OpenMode::kReplace);
    ASSERT_TRUE(file.isOk());
    ASSERT_TRUE(file->write("new").isOk());
    EXPECT_EQ(tree.read("data.txt"), "old contents");  // nothing half-written in its place
    // Closed explicitly to see its Status; the destructor's close at the end of the scope then
    // finds nothing open.
    ASSERT_TRUE(file->close().isOk());
  }
  EXPECT_EQ(tree.read("data.txt"), "new");
  // No temporary file is left beside it.
  size_t count = 0;
  // A temporary sibling left behind would show as a second entry.
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(tree.path())) ++count;
  EXPECT_EQ(count, 1u);
}

TEST(HostFileTest, ReplaceKeepsThePermissions) {
  testing::TestFolder tree;
  auto path = tree.file("private.txt", "old");
  ::chmod(path.c_str(), 0600);
  ASSERT_TRUE(env().writeFileAtomically(path, "new").isOk());
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(tree.read("private.txt"), "new");
}

TEST(HostFileTest, ModesAndTheirFailures) {
  testing::TestFolder tree;
  auto path = tree.file("f.bin", "0123456789");
  {
    auto file = HostFile::open(env(), path, OpenMode::kReadWrite);
    ASSERT_TRUE(file.isOk());
    // The write covers bytes 3 and 4, so the read continues at byte 5 and gets "567".
    ASSERT_TRUE(file->seek(3).isOk());
    ASSERT_TRUE(file->write("xy").isOk());
    char buffer[4] = {};
    ASSERT_TRUE(file->read(buffer, 3).isOk());
    EXPECT_EQ(std::string(buffer, 3), "567");
    EXPECT_EQ(file->size().valueOr(0), 10u);
  }
  EXPECT_EQ(tree.read("f.bin"), "012xy56789");
  {
    auto file = HostFile::open(env(), path, OpenMode::kAppend);
    ASSERT_TRUE(file.isOk());
    ASSERT_TRUE(file->write("!").isOk());
  }
  EXPECT_EQ(tree.read("f.bin"), "012xy56789!");
  {
    auto file = HostFile::open(env(), path, OpenMode::kRead);
    ASSERT_TRUE(file.isOk());
    // The mode is checked before the host is touched.
    EXPECT_EQ(file->write("no").code(), StatusCode::kInvalidArgument);
  }
  EXPECT_EQ(HostFile::open(env(), tree.path() / "missing", OpenMode::kRead).status().code(),
            StatusCode::kNotFound);
  // The temporary name's open fails, and because that name does not exist, open's retry loop stops
  // at once.
  EXPECT_EQ(
      HostFile::open(env(), tree.path() / "no/such/folder/f", OpenMode::kReplace).status().code(),
      StatusCode::kNotFound);
  EXPECT_EQ(HostFile::open(env(), tree.path(), OpenMode::kRead).status().code(),
            StatusCode::kAccessDenied);
  // A named pipe is refused at once instead of waiting for a writer that never comes.
  ASSERT_EQ(::mkfifo((tree.path() / "pipe").c_str(), 0600), 0);
  EXPECT_EQ(HostFile::open(env(), tree.path() / "pipe", OpenMode::kRead).status().code(),
            StatusCode::kInvalidArgument);
}

TEST(HostFileTest, ReadLineThenWriteContinuesAfterTheLine) {
  testing::TestFolder tree;
  auto path = tree.file("mix.txt", "first\r\nsecond\r\n");
  auto file = HostFile::open(env(), path, OpenMode::kReadWrite);
  ASSERT_TRUE(file.isOk());
  // readLine buffered the whole file; the write rewinds to byte 7, just after "first\r\n", and
  // overwrites "second".
  EXPECT_EQ(file->readLine(), "first");
  ASSERT_TRUE(file->write("SECOND").isOk());
  ASSERT_TRUE(file->close().isOk());
  EXPECT_EQ(tree.read("mix.txt"), "first\r\nSECOND\r\n");
}

}  // namespace
}  // namespace veldiag::platform
