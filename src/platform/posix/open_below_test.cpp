// Opening a file below a trusted folder without following links, and the free space of a file
// system, on the Linux Env.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/testing/test_env.h"
#include "platform/testing/test_folder.h"

namespace veldiag::platform {
namespace {

namespace fs = std::filesystem;

Env& env() { return testing::systemEnv(); }

TEST(OpenRegularBelowTest, OpensOnlyRealFilesBelowTheRoot) {
  testing::TestFolder tree;
  tree.file("install/logs/a.txt", "log a");
  tree.file("outside/secret.txt", "secret");
  tree.folder("install/empty");
  fs::create_symlink(tree / "outside/secret.txt", tree / "install/logs/link.txt");
  fs::create_symlink(tree / "outside", tree / "install/linked");
  fs::create_symlink("a.txt", tree / "install/logs/relative.txt");
  ASSERT_EQ(::mkfifo((tree / "install/logs/pipe.txt").c_str(), 0600), 0);
  const fs::path root = tree / "install";

  static const struct {
    const char* relative;
    StatusCode code;  // kOk: opened
  } kCases[] = {
      {"logs/a.txt", StatusCode::kOk},
      {"logs/link.txt", StatusCode::kAccessDenied},      // a link to a file outside
      {"logs/relative.txt", StatusCode::kAccessDenied},  // even a link that stays inside
      {"linked/secret.txt", StatusCode::kAccessDenied},  // a linked folder on the way
      {"logs/pipe.txt", StatusCode::kInvalidArgument},   // refused at once, never waited on
      {"empty", StatusCode::kInvalidArgument},           // a folder is no regular file
      {"logs/missing.txt", StatusCode::kNotFound},
      {"logs/../../outside/secret.txt", StatusCode::kAccessDenied},
  };
  for (const auto& c : kCases) {
    auto file = env().openRegularBelow(root, c.relative);
    EXPECT_EQ(file.status().code(), c.code) << c.relative << ": " << file.status().message();
    if (file) {
      char bytes[16] = {};
      auto read = file->readAt(0, bytes, sizeof bytes);
      ASSERT_TRUE(read.isOk());
      EXPECT_EQ(std::string(bytes, *read), "log a");
    }
  }
}

TEST(OpenRegularBelowTest, TheLinkMessageNamesThePath) {
  testing::TestFolder tree;
  tree.file("secret.txt", "s");
  tree.folder("install");
  fs::create_symlink(tree / "secret.txt", tree / "install/debuglog.txt");
  auto file = env().openRegularBelow(tree / "install", "debuglog.txt");
  ASSERT_FALSE(file.isOk());
  EXPECT_EQ(file.status().message(),
            (tree / "install/debuglog.txt").string() + " is a link, not followed");
}

TEST(FreeSpaceTest, GivesTheFileSystemsRoomAndFailsForAMissingPath) {
  testing::TestFolder tree;
  auto free = env().freeSpace(tree.path());
  ASSERT_TRUE(free.isOk()) << free.status().message();
  EXPECT_GT(*free, 0u);
  EXPECT_EQ(env().freeSpace(tree / "missing").status().code(), StatusCode::kNotFound);
}

}  // namespace
}  // namespace veldiag::platform
