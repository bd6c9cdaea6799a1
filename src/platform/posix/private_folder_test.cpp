/*
 * Exercises preparePrivateFolder, listRegularFiles and removeRegularFiles on real folders in a
 * TestFolder tree. The tests cover creating and narrowing a folder, and refusing links, plain
 * files and folders owned by another user. They also check that listing and removing touch regular
 * files only.
 */
#include "platform/posix/private_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/testing/test_folder.h"

namespace veldiag::platform {
namespace {

namespace fs = std::filesystem;
using testing::TestFolder;

// lstat rather than stat, so a link's own mode is read instead of its target's; 0 means the path
// could not be asked.
unsigned modeOf(const fs::path& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

TEST(PrivateFolderTest, MakesAMissingFolderPrivateAndNarrowsAnOwnOne) {
  TestFolder tree;
  ASSERT_TRUE(preparePrivateFolder(tree / "new").isOk());
  EXPECT_EQ(modeOf(tree / "new"), 0700u);

  fs::path open = tree.folder("open");
  ::chmod(open.c_str(), 0777);
  tree.file("open/kept.txt", "x");
  ASSERT_TRUE(preparePrivateFolder(open).isOk());
  EXPECT_EQ(modeOf(open), 0700u);
  EXPECT_TRUE(tree.exists("open/kept.txt"));

  // With the parent missing, mkdir fails with ENOENT, which comes back as kNotFound.
  EXPECT_EQ(preparePrivateFolder(tree / "missing" / "below").code(), StatusCode::kNotFound);
}

// A name planted in a shared folder is never used: a link (to a folder or to nothing), a file,
// a folder of another user.
TEST(PrivateFolderTest, RefusesWhatSomeoneElseCouldHavePlanted) {
  TestFolder tree;
  fs::path target = tree.folder("elsewhere");
  // The target's mode is recorded first, to show afterwards that nothing reached through the link
  // was changed.
  const unsigned targetMode = modeOf(target);
  fs::create_directory_symlink(target, tree / "linked");
  fs::create_symlink(tree / "nothing", tree / "dangling");
  tree.file("plain", "x");
  // Each is refused with kAccessDenied: both links because opening with O_NOFOLLOW fails and lstat
  // finds a link, and the plain file because opening it as a folder fails with ENOTDIR.
  for (const char* name : {"linked", "dangling", "plain"}) {
    Status s = preparePrivateFolder(tree / name);
    EXPECT_EQ(s.code(), StatusCode::kAccessDenied) << name << ": " << s.message();
  }
  EXPECT_EQ(modeOf(target), targetMode) << "the link's target is left alone";
  // mkdir on a dangling link fails with EEXIST rather than creating the link's target, which this
  // confirms.
  EXPECT_FALSE(fs::exists(tree / "nothing"));

  // Giving a folder to another uid needs root, so the rest runs only as root; 4242 is used only
  // because it differs from root's uid 0.
  if (::geteuid() != 0) GTEST_SKIP() << "handing a folder to another user needs root";
  fs::path foreign = tree.folder("foreign");
  ASSERT_EQ(::chown(foreign.c_str(), 4242, 4242), 0);
  ::chmod(foreign.c_str(), 0777);
  Status s = preparePrivateFolder(foreign);
  EXPECT_EQ(s.code(), StatusCode::kAccessDenied);
  EXPECT_NE(s.message().find("another user"), std::string::npos) << s.message();
  // The owner check comes before fchmod, so a folder of another user keeps its 0777.
  EXPECT_EQ(modeOf(foreign), 0777u) << "a foreign folder is not changed";
}

// Only regular files go; links (and what they lead to) and subfolders stay.
TEST(PrivateFolderTest, RemovesOnlyRegularFiles) {
  TestFolder tree;
  fs::path work = tree.folder("work");
  tree.file("work/general.txt", "a");
  tree.file("work/.hidden", "b");
  tree.file("work/sub/inner.txt", "c");
  tree.file("outside.txt", "d");
  fs::create_symlink(tree / "outside.txt", work / "link.txt");

  auto listed = listRegularFiles(work);
  ASSERT_TRUE(listed.isOk());
  // Two entries only: the subfolder and the link to outside.txt are left out of the listing.
  ASSERT_EQ(listed->size(), 2u);
  // comesBeforeInFolder puts ".hidden" before "general.txt".
  EXPECT_EQ((*listed)[0].name, ".hidden");
  EXPECT_EQ((*listed)[1].name, "general.txt");
  EXPECT_EQ((*listed)[1].length, 1u);

  ASSERT_TRUE(removeRegularFiles(work).isOk());
  EXPECT_FALSE(tree.exists("work/general.txt"));
  EXPECT_FALSE(tree.exists("work/.hidden"));
  EXPECT_TRUE(tree.exists("work/sub/inner.txt"));
  EXPECT_TRUE(fs::is_symlink(work / "link.txt"));
  // Removal never follows the link, so the file it points to keeps its content.
  EXPECT_EQ(tree.read("outside.txt"), "d");
}

}  // namespace
}  // namespace veldiag::platform
