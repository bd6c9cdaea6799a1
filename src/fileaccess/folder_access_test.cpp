/*
 * Checks canonical folder text, the network-name buffer, and which folders TestFolderAccess tests,
 * passes or fails, through the fixture's Env. In that Env, as the cases show, drive Q: is mapped
 * to \\FileServer\Quen, and C: and R: have no network name. Immutable files and folders, made with
 * chattr +i where allowed, give places no write or delete can change; otherwise those cases are
 * skipped.
 */
#include "fileaccess/folder_access.h"

#include <sys/stat.h>

#include "fileaccess/access_test_fixture.h"
#include "platform/dos_attributes.h"

namespace veldiag::fileaccess {
namespace {

class FolderAccessTest : public AccessTest {
 protected:
  // The canonical folders recorded as passed in this run.
  const std::vector<std::string>& tested() const { return m_state.testedFolders; }
};

TEST_F(FolderAccessTest, CanonicalFolder) {
  static const struct {
    const char* path;
    const char* expected;
  } kCases[] = {
      {R"(C:\Quenvale)", R"(C:\QUENVALE\)"},
      {R"(c:\QUENVALE\\)", R"(C:\QUENVALE\)"},
      {R"(C:\Quenvale\\\Databases)", R"(C:\QUENVALE\DATABASES\)"},
      {R"(\\server\share\x)", R"(\\SERVER\SHARE\X\)"},
      {R"(Q:\Quenvale)", R"(\\FILESERVER\QUEN\QUENVALE\)"},  // a mapped network drive
      {R"(q:\quenvale\)", R"(\\FILESERVER\QUEN\QUENVALE\)"},
      {"", R"(\\)"},  // the empty AppPath before start-up has chosen one
      {R"(\x)", R"(\\X\)"},
      {"C:", R"(C:\)"},
  };
  // "" has no drive name, gains a "\" and then a second leading "\", giving "\\". "C:" only gains
  // its trailing "\".
  for (const auto& c : kCases) EXPECT_EQ(CanonicalFolder(env(), c.path), c.expected) << c.path;
}

TEST_F(FolderAccessTest, NetworkNameLooksLikeThePlatformBuffer) {
  std::string name = GetNetworkName(env(), "Q:");
  // The buffer's full length of 255 characters.
  ASSERT_EQ(name.size(), 255u);
  // The 17-character name is followed by its NUL, so blanks start at position 18.
  EXPECT_EQ(name.substr(0, 18), R"(\\FileServer\Quen)" + std::string(1, '\0'));
  EXPECT_EQ(name.find_first_not_of(' ', 18), std::string::npos);
  // A local drive, an unknown drive and an empty drive text all give "".
  EXPECT_EQ(GetNetworkName(env(), "C:"), "");
  EXPECT_EQ(GetNetworkName(env(), "R:"), "");
  EXPECT_EQ(GetNetworkName(env(), ""), "");
}

TEST_F(FolderAccessTest, PassesOnceAndLeavesNothingBehind) {
  m_state.setAppPath(R"(C:\Quenvale)");
  // The folder passes, its canonical text is recorded, and test.dat is deleted again.
  EXPECT_TRUE(TestFolderAccess(m_state, R"(C:\Quenvale\Databases\users.dbf)", true));
  EXPECT_EQ(tested(), (std::vector<std::string>{R"(C:\QUENVALE\DATABASES\)"}));
  EXPECT_FALSE(m_tree.exists("c/Quenvale/Databases/test.dat"));

  // The same folder in other letter case and spelling is not tested again: an immutable folder
  // would fail a second test.
  if (!m_tree.makeImmutable("c/Quenvale/Databases")) GTEST_SKIP() << "chattr +i is not allowed";
  // A fresh test in the immutable folder would fail, so true here shows the list lookup matched
  // the other spelling.
  EXPECT_TRUE(TestFolderAccess(m_state, R"(c:\quenvale\DATABASES\\other.dbf)", true));
  EXPECT_EQ(tested().size(), 1u);
}

TEST_F(FolderAccessTest, WhichFoldersAreTested) {
  m_tree.folder("share/Quenvale/Data");
  static const struct {
    const char* name;
    const char* appPath;
    const char* path;
    bool onlyUnderApp;
    bool expectTested;
  } kCases[] = {
      {"inside AppPath", R"(C:\Quenvale)", R"(C:\Quenvale\Databases\x.dbf)", true, true},
      {"outside AppPath, restricted", R"(C:\Quenvale)", R"(C:\Other\x.txt)", true, false},
      {"outside AppPath, unrestricted", R"(C:\Quenvale)", R"(C:\Other\x.txt)", false, true},
      {"missing folder", R"(C:\Quenvale)", R"(C:\Quenvale\Missing\x.txt)", true, false},
      {"no AppPath yet, local drive", "", R"(C:\Quenvale\x.txt)", true, false},
      {"no AppPath yet, network path", "", R"(\\fileserver\quen\Quenvale\x)", true, true},
      {"installation on a mapped drive, reached by UNC", R"(Q:\Quenvale)",
       R"(\\FileServer\Quen\Quenvale\Data\x)", true, true},
  };
  for (const auto& c : kCases) {
    // A new state per case starts with an empty list, so each count concerns only its own call.
    m_state = AccessState(env());
    m_state.setAppPath(c.appPath);
    // Every case returns true, because the folder either passed or was not tested.
    EXPECT_TRUE(TestFolderAccess(m_state, c.path, c.onlyUnderApp)) << c.name;
    EXPECT_EQ(tested().size(), c.expectTested ? 1u : 0u) << c.name;
  }
}

TEST_F(FolderAccessTest, DriveLetterAndNetworkPathCountAsOneFolder) {
  m_state.setAppPath(R"(Q:\Quenvale)");
  EXPECT_TRUE(TestFolderAccess(m_state, R"(Q:\Quenvale\x.txt)", true));
  EXPECT_TRUE(TestFolderAccess(m_state, R"(\\fileserver\QUEN\quenvale\y.txt)", true));
  // Both spellings canonicalise to the network form, so only one entry is recorded.
  EXPECT_EQ(tested(), (std::vector<std::string>{R"(\\FILESERVER\QUEN\QUENVALE\)"}));
}

TEST_F(FolderAccessTest, LeftoverReadOnlyTestFileIsCleared) {
  m_state.setAppPath(R"(C:\Quenvale)");
  auto leftover = m_tree.file("c/Quenvale/test.dat", "77\r\n");
  ::chmod(leftover.c_str(), 0444);
  (void)platform::addAttributes(leftover,
                                platform::kAttributeReadOnly | platform::kAttributeHidden);
  // The read-only, hidden leftover is cleared by DeleteFile's attribute reset, so the test
  // proceeds and passes.
  EXPECT_TRUE(TestFolderAccess(m_state, R"(C:\Quenvale\veldrin.ini)", true));
  EXPECT_FALSE(m_tree.exists("c/Quenvale/test.dat"));
  EXPECT_EQ(tested().size(), 1u);
}

TEST_F(FolderAccessTest, FolderThatCannotBeWritten) {
  m_state.setAppPath(R"(C:\Quenvale)");
  if (!m_tree.makeImmutable("c/Quenvale/Databases/Blank")) {
    GTEST_SKIP() << "chattr +i is not allowed here, so no folder can be made unwritable for root";
  }
  // Writing fails, so nothing is recorded and no test.dat is left.
  EXPECT_FALSE(TestFolderAccess(m_state, R"(C:\Quenvale\Databases\Blank\users.dbf)", true));
  EXPECT_TRUE(tested().empty());
  EXPECT_FALSE(m_tree.exists("c/Quenvale/Databases/Blank/test.dat"));
  // A failed folder is tested again at its next use (and fails again).
  EXPECT_FALSE(TestFolderAccess(m_state, R"(C:\Quenvale\Databases\Blank\users.dbf)", false));
  // The busy flag is cleared after the failing returns.
  EXPECT_FALSE(m_state.testBusy);
}

TEST_F(FolderAccessTest, UndeletableLeftoverFails) {
  m_state.setAppPath(R"(C:\Quenvale)");
  m_tree.file("c/Quenvale/test.dat", "1");
  if (!m_tree.makeImmutable("c/Quenvale/test.dat")) GTEST_SKIP() << "chattr +i is not allowed";
  // The leftover survives the delete, so the test fails before any write.
  EXPECT_FALSE(TestFolderAccess(m_state, R"(C:\Quenvale\x)", true));
  EXPECT_TRUE(tested().empty());
}

TEST_F(FolderAccessTest, CallWhileATestRunsReturnsFalse) {
  m_state.setAppPath(R"(C:\Quenvale)");
  m_state.testBusy = true;
  // The preset busy flag makes the call return false without testing or recording anything.
  EXPECT_FALSE(TestFolderAccess(m_state, R"(C:\Quenvale\x)", true));
  EXPECT_TRUE(tested().empty());
}

TEST_F(FolderAccessTest, RandomBetweenStaysInRange) {
  // A fixed seed makes the 20000 draws repeatable.
  m_state.random.seed(7);
  bool sawLow = false, sawHigh = false;
  for (int i = 0; i < 20000; ++i) {
    int16_t n = RandomBetween(m_state, 1, 500);
    ASSERT_GE(n, 1);
    ASSERT_LE(n, 500);
    sawLow |= n == 1;
    sawHigh |= n == 500;
  }
  EXPECT_TRUE(sawLow && sawHigh);
  // With low equal to high the span is 1, so 1*r+5 floors to 5 for any r.
  EXPECT_EQ(RandomBetween(m_state, 5, 5), 5);
}

}  // namespace
}  // namespace veldiag::fileaccess
