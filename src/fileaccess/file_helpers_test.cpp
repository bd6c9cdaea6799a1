/*
 * Runs the file helpers against a host folder tree that the test Env maps Windows path text onto,
 * in any letter case. The cases fix the behaviour callers rely on: a file also passes
 * FolderExists, and CreateFolder's result ignores failures in the parents. Read-only targets are
 * cleared before deleting or replacing, and a copy takes the destination's spelling because the
 * old file is removed first.
 */
#include "fileaccess/file_helpers.h"

#include <sys/stat.h>

#include "fileaccess/access_test_fixture.h"
#include "fileaccess/path_routines.h"

namespace veldiag::fileaccess {
namespace {

class FileHelpersTest : public AccessTest {
 protected:
  void SetUp() override {
    AccessTest::SetUp();
    // Every case runs with AppPath C:\Quenvale in m_state, which WriteTextFile passes to SafeOpen.
    m_state.setAppPath(R"(C:\Quenvale)");
  }
};

TEST_F(FileHelpersTest, FolderExistsWithOrWithoutTrailingSeparator) {
  m_tree.file("c/Quenvale/file.txt");
  static const struct {
    const char* path;
    bool expected;
  } kCases[] = {
      {R"(C:\Quenvale)", true},          {R"(C:\Quenvale\)", true}, {"C:/Quenvale/", true},
      {R"(c:\QUENVALE\\)", true},        {R"(C:\Missing)", false},  {R"(C:\Missing\)", false},
      {R"(C:\Quenvale\file.txt)", true},  // as the product's check, a file passes too
  };
  // FolderExists strips one "/" and then one "\". So "c:\QUENVALE\\" still ends in "\" when looked
  // up and passes, showing the lookup itself tolerates a trailing separator.
  for (const auto& c : kCases) EXPECT_EQ(FolderExists(env(), c.path), c.expected) << c.path;
}

TEST_F(FileHelpersTest, CreateFolder) {
  static const struct {
    const char* name;
    const char* path;
    bool expected;
    // Host path, relative to the tree, of the folder the call must leave behind.
    const char* madeOnHost;  // nullptr: nothing to check
  } kCases[] = {
      {"two levels below an existing folder", R"(C:\Quenvale\New\Deeper)", true,
       "c/Quenvale/New/Deeper"},
      {"trailing separator", R"(C:\quenvale\Other\Level\)", true, "c/Quenvale/Other/Level"},
      {"existing folder", R"(C:\QUENVALE)", true, "c/Quenvale"},
      {"bare name of a missing drive", "R:", false, nullptr},
      // The parents' failure is not looked at: as in the product, the flag is then true.
      {"missing drive below its root", R"(R:\a\b)", true, nullptr},
  };
  for (const auto& c : kCases) {
    // "R:" fails because the scan needs a "\" at position 3 or later. For "R:\a\b" the parent
    // "R:\a" recurses to "R:", whose false is ignored, so the outer call returns true.
    EXPECT_EQ(CreateFolder(env(), c.path), c.expected) << c.name;
    if (c.madeOnHost != nullptr) {
      EXPECT_TRUE(std::filesystem::is_directory(under(c.madeOnHost))) << c.name;
    }
  }
}

TEST_F(FileHelpersTest, DeleteFileClearsAttributesFirst) {
  auto locked = m_tree.file("c/Quenvale/locked.dat");
  ::chmod(locked.c_str(), 0444);
  // The 0444 mode makes the file read-only; DeleteFile clears it through setNormal before
  // removing.
  EXPECT_TRUE(DeleteFile(env(), R"(C:\QUENVALE\LOCKED.DAT)").isOk());
  EXPECT_FALSE(m_tree.exists("c/Quenvale/locked.dat"));
  EXPECT_FALSE(DeleteFile(env(), R"(C:\Quenvale\missing.dat)").isOk());  // and nothing else happens
}

TEST_F(FileHelpersTest, CopyFileReplacingReplacesAReadOnlyTarget) {
  m_tree.file("c/Quenvale/source.txt", "new");
  auto target = m_tree.file("c/Other/target.txt", "old");
  ::chmod(target.c_str(), 0444);
  EXPECT_TRUE(
      CopyFileReplacing(env(), R"(C:\Quenvale\SOURCE.TXT)", R"(C:\Other\TARGET.txt)").isOk());
  // The old file is deleted first, so the copy takes the name as written.
  EXPECT_EQ(m_tree.read("c/Other/TARGET.txt"), "new");
  // Only the destination's spelling survives, since the read-only old file was deleted before the
  // copy.
  EXPECT_FALSE(m_tree.exists("c/Other/target.txt"));
  // A missing source gives an error and creates no destination file.
  EXPECT_FALSE(CopyFileReplacing(env(), R"(C:\Quenvale\missing)", R"(C:\Other\x)").isOk());
  EXPECT_FALSE(m_tree.exists("c/Other/x"));
}

TEST_F(FileHelpersTest, CopyMatchingFiles) {
  m_tree.file("c/Quenvale/logs/a.txt", "a");
  m_tree.file("c/Quenvale/logs/b.TXT", "b");
  m_tree.file("c/Quenvale/logs/c.log", "c");
  // A folder named d.txt matches the pattern, but kMaskNormal lists only normal files, so it is
  // not copied.
  m_tree.folder("c/Quenvale/logs/d.txt");
  m_tree.folder("c/Temp/quentemp");
  EXPECT_TRUE(CopyMatchingFiles(env(), R"(C:\Quenvale\logs\*.txt)", R"(C:\Temp\quentemp)").isOk());
  EXPECT_EQ(m_tree.read("c/Temp/quentemp/a.txt"), "a");
  EXPECT_EQ(m_tree.read("c/Temp/quentemp/b.TXT"), "b");
  EXPECT_FALSE(m_tree.exists("c/Temp/quentemp/c.log"));
  EXPECT_FALSE(m_tree.exists("c/Temp/quentemp/d.txt"));
}

TEST_F(FileHelpersTest, WriteTextFileReplacesWithOneLine) {
  m_tree.file("c/Quenvale/general.txt", "old contents that are longer");
  EXPECT_TRUE(WriteTextFile(m_state, R"(C:\Quenvale\GENERAL.TXT)", "report").isOk());
  // Output mode replaces the file, so none of the longer old text remains.
  EXPECT_EQ(m_tree.read("c/Quenvale/general.txt"), "report\r\n");
  // A missing parent folder makes SafeOpen fail, and the Status reports it.
  EXPECT_FALSE(WriteTextFile(m_state, R"(C:\Quenvale\No\x.txt)", "x").isOk());
}

TEST_F(FileHelpersTest, TempFolderAndPackageFolder) {
  // The temp folder text ends in "\", so joining "\quentemp" doubles the separator.
  EXPECT_EQ(GetTempFolder(env()), R"(C:\Temp\)");
  // The package joins it with "\quentemp": the doubled separator counts as one.
  std::string work = GetTempFolder(env()) + "\\quentemp";
  EXPECT_FALSE(FolderExists(env(), work));
  EXPECT_TRUE(CreateFolder(env(), work));
  EXPECT_TRUE(std::filesystem::is_directory(under("c/Temp/quentemp")));
}

}  // namespace
}  // namespace veldiag::fileaccess
