/*
 * Tests SafeOpen and SafeDir against files in the fixture's tree, with the installation at
 * C:\Quenvale. Every mode is expected to open and write as its name says, and failures to come
 * back as Status codes. Listings must read name by name, and the folder test must record each
 * folder once, upper-cased, however many calls touch it.
 */
#include "fileaccess/safe_access.h"

#include "fileaccess/access_test_fixture.h"

namespace veldiag::fileaccess {
namespace {

class SafeAccessTest : public AccessTest {
 protected:
  void SetUp() override {
    AccessTest::SetUp();
    m_state.setAppPath(R"(C:\Quenvale)");
  }
};

TEST_F(SafeAccessTest, OpensInEveryModeAfterTestingTheFolder) {
  m_tree.file("c/Quenvale/Data.txt", "one\r\ntwo\r\n");
  {
    // The path's case differs from Data.txt on disk, and the open is still expected to find it.
    auto file = SafeOpen(m_state, R"(C:\QUENVALE\data.TXT)", FileMode::kInput);
    ASSERT_TRUE(file.isOk()) << file.status().toString();
    EXPECT_EQ(file->readLine(), "one");
  }
  // The folder is recorded upper-cased, whatever case the path used.
  EXPECT_EQ(m_state.testedFolders, (std::vector<std::string>{R"(C:\QUENVALE\)"}));
  {
    auto file = SafeOpen(m_state, R"(C:\Quenvale\data.txt)", FileMode::kAppend);
    ASSERT_TRUE(file.isOk());
    ASSERT_TRUE(file->write("three\r\n").isOk());
  }
  {
    // kAppendShared is expected to write just like kAppend on this host.
    auto file = SafeOpen(m_state, R"(C:\Quenvale\data.txt)", FileMode::kAppendShared);
    ASSERT_TRUE(file.isOk());
    ASSERT_TRUE(file->write("four\r\n").isOk());
  }
  // Both appends land after the existing lines, in the order written.
  EXPECT_EQ(m_tree.read("c/Quenvale/Data.txt"), "one\r\ntwo\r\nthree\r\nfour\r\n");
  {
    auto file = SafeOpen(m_state, R"(C:\Quenvale\DATA.TXT)", FileMode::kOutput);
    ASSERT_TRUE(file.isOk());
    ASSERT_TRUE(file->write("new\r\n").isOk());
    // kOutput replaces the contents in full on close, so close() is called and checked before the
    // read.
    ASSERT_TRUE(file->close().isOk());
  }
  EXPECT_EQ(m_tree.read("c/Quenvale/Data.txt"), "new\r\n");
  {
    // table.bin does not exist yet; kBinary is expected to create it.
    auto file = SafeOpen(m_state, R"(C:\Quenvale\table.bin)", FileMode::kBinary);
    ASSERT_TRUE(file.isOk());
    ASSERT_TRUE(file->write("bytes").isOk());
  }
  EXPECT_EQ(m_tree.read("c/Quenvale/table.bin"), "bytes");
}

TEST_F(SafeAccessTest, FailedOpensAreEmptyResults) {
  static const struct {
    const char* name;
    std::string path;
    FileMode mode;
    StatusCode expected;
  } kCases[] = {
      {"missing file", R"(C:\Quenvale\missing.txt)", FileMode::kInput, StatusCode::kNotFound},
      {"missing folder", R"(C:\Quenvale\No\x.txt)", FileMode::kOutput, StatusCode::kNotFound},
      {"unmapped drive", R"(R:\x.txt)", FileMode::kInput, StatusCode::kNotFound},
      {"unknown mode", R"(C:\Quenvale\x.txt)", FileMode(7), StatusCode::kInvalidArgument},
      {"NUL in the path", std::string("C:\\x\0y", 6), FileMode::kInput,
       StatusCode::kInvalidArgument},
  };
  for (const auto& c : kCases) {
    // A mode outside the enum and a NUL in the path are invalid arguments, while missing files,
    // folders and drives are kNotFound.
    EXPECT_EQ(SafeOpen(m_state, c.path, c.mode).status().code(), c.expected) << c.name;
  }
}

TEST_F(SafeAccessTest, DirListsNameByName) {
  m_tree.file("c/Quenvale/b.txt");
  m_tree.file("c/Quenvale/A.txt");
  m_tree.folder("c/Quenvale/Sub");
  // A pattern ending in a backslash lists the whole folder. Mask 16 brings in folders, including
  // "." and ".." and the fixture's Databases.
  DirListing folders = SafeDir(m_state, R"(C:\Quenvale\)", 16);
  std::vector<std::string> names;
  for (std::string n = folders.first(); !n.empty(); n = folders.next()) names.push_back(n);
  // Names come in order without regard to case, with "." and ".." first.
  EXPECT_EQ(names, (std::vector<std::string>{".", "..", "A.txt", "b.txt", "Databases", "Sub"}));
  EXPECT_EQ(folders.next(), "");  // stays at the end

  DirListing files = SafeDir(m_state, R"(C:\Quenvale\*.txt)", 0);
  EXPECT_EQ(files.first(), "A.txt");
  EXPECT_EQ(files.next(), "b.txt");
  EXPECT_EQ(files.next(), "");
  // Both listings of C:\Quenvale recorded it only once.
  EXPECT_EQ(m_state.testedFolders, (std::vector<std::string>{R"(C:\QUENVALE\)"}));

  DirListing missing = SafeDir(m_state, R"(C:\Quenvale\Missing\*.*)", 0);
  EXPECT_EQ(missing.first(), "");
  // The empty listing still tells why through status().
  EXPECT_EQ(missing.status().code(), StatusCode::kNotFound);
}

}  // namespace
}  // namespace veldiag::fileaccess
