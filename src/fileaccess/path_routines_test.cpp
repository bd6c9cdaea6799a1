#include "fileaccess/path_routines.h"

#include <algorithm>

#include "fileaccess/access_test_fixture.h"

namespace veldiag::fileaccess {
namespace {

class PathRoutinesTest : public AccessTest {};

// Doubled backslashes are kept as they are and only a final one is added; a UNC path is cut like
// any other.
TEST_F(PathRoutinesTest, FolderOf) {
  static const struct {
    const char* path;
    const char* expected;
  } kCases[] = {
      {R"(C:\Quenvale\veldrin.exe)", R"(C:\QUENVALE\)"},
      {R"(c:\quenvale\)", R"(C:\QUENVALE\)"},
      {R"(\\server\share\file.txt)", R"(\\SERVER\SHARE\)"},
      {R"(C:\Quenvale\\Databases\\users.dbf)", R"(C:\QUENVALE\\DATABASES\\)"},
      {"C:users.dbf", R"(C:\OTHER\)"},  // the current folder of C:
      {"Q:x.txt", R"(Q:\)"},            // a drive without a current folder: its root
      {"R:x.txt", R"(C:\OTHER\)"},      // an unknown drive: the process's current folder
      {"users.dbf", R"(C:\OTHER\)"},
      {"", R"(C:\OTHER\)"},
  };
  for (const auto& c : kCases) EXPECT_EQ(FolderOf(env(), c.path), c.expected) << c.path;
}

// ExtensionOf looks at the whole text, so C:\a.b\file gives b\file, and text without a dot, even a
// folder path, comes back whole.
TEST_F(PathRoutinesTest, NamesAndExtensions) {
  static const struct {
    const char* path;
    const char* withExtension;
    const char* withoutExtension;
    const char* extension;
  } kCases[] = {
      {R"(C:\Quenvale\veldrin.exe)", "veldrin.exe", "veldrin", "exe"},
      {R"(C:\a.b\file)", "file", "file", R"(b\file)"},  // the last "." of the whole text
      {"archive.tar.gz", "archive.tar.gz", "archive.tar", "gz"},
      {"noext", "noext", "noext", "noext"},  // no ".": the whole text
      {R"(C:\folder\)", "", "", R"(C:\folder\)"},
      {"", "", "", ""},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(FileNameOf(c.path, true), c.withExtension) << c.path;
    EXPECT_EQ(FileNameOf(c.path, false), c.withoutExtension) << c.path;
    EXPECT_EQ(ExtensionOf(c.path), c.extension) << c.path;
  }
}

TEST_F(PathRoutinesTest, IndexInCollection) {
  // Two entries differing only in case show that the match is exact.
  std::vector<std::string> list{R"(C:\Quenvale)", R"(C:\QUENVALE)", "x"};
  EXPECT_EQ(IndexInCollection(list, R"(C:\Quenvale)"), 1);
  EXPECT_EQ(IndexInCollection(list, R"(C:\QUENVALE)"), 2);  // exact, case-sensitive
  EXPECT_EQ(IndexInCollection(list, R"(c:\quenvale)"), -1);
  EXPECT_EQ(IndexInCollection({}, "x"), -1);
}

TEST_F(PathRoutinesTest, FileExists) {
  m_tree.file("c/Quenvale/veldrin.exe");
  // The host path is upper-cased while the file is c/Quenvale/veldrin.exe, so a true result means
  // the host lookup ignores case.
  std::string viaZ = "Z:" + under("C/QUENVALE/VELDRIN.EXE").string();
  // Host separators become backslashes so the text is Windows path text.
  std::replace(viaZ.begin(), viaZ.end(), '/', '\\');
  const struct {
    std::string path;
    bool expected;
  } kCases[] = {
      {R"(C:\Quenvale\veldrin.exe)", true},
      {viaZ, true},  // the same file through the host root
      {R"(C:\QUENVALE\VELDRIN.EXE)", true},
      {R"(C:\Quenvale\\veldrin.exe)", true},
      {R"(C:\Quenvale)", true},  // folders have a time too
      {R"(C:\Quenvale\quengame.exe)", false},
      {R"(R:\Quenvale\veldrin.exe)", false},
      {R"(C:\Quenvale\*.exe)", false},
      {std::string("C:\\Quenvale\\veldrin.exe\0", 24), false},
      {"", false},
  };
  // Wildcards, an embedded NUL, an unmapped drive and empty text are all expected to give false,
  // not an error.
  for (const auto& c : kCases) EXPECT_EQ(FileExists(env(), c.path), c.expected) << c.path;
}

TEST_F(PathRoutinesTest, ListFilesByExtension) {
  m_tree.file("c/Other/Veldrin.lnk");
  m_tree.file("c/Other/notes.txt");
  m_tree.file("c/Other/B.LNK");
  m_tree.file("c/Other/users.DBF");
  // A folder with a matching extension shows that the attribute mask decides whether folders are
  // listed.
  m_tree.folder("c/Other/sub.lnk");
  using Paths = std::vector<std::string>;
  static const struct {
    const char* name;
    const char* folder;
    uint32_t mask;
    const char* extensions;
    Paths expected;
  } kCases[] = {
      {"one extension, any case",
       R"(C:\Other)",
       0,
       "LNK",
       {R"(C:\Other\B.LNK)", R"(C:\Other\Veldrin.lnk)"}},
      {"several extensions",
       R"(C:\other)",
       0,
       "txt;dbf",
       {R"(C:\other\notes.txt)", R"(C:\other\users.DBF)"}},
      {"every file",
       R"(C:\Other)",
       0,
       "",
       {R"(C:\Other\B.LNK)", R"(C:\Other\notes.txt)", R"(C:\Other\users.DBF)",
        R"(C:\Other\Veldrin.lnk)"}},
      {"folders with mask 16",
       R"(C:\Other)",
       16,
       "lnk",
       {R"(C:\Other\B.LNK)", R"(C:\Other\sub.lnk)", R"(C:\Other\Veldrin.lnk)"}},
      {"folder ending in a separator gives doubled ones",
       R"(C:\Other\)",
       0,
       "txt",
       {R"(C:\Other\\notes.txt)"}},
      {"missing folder", R"(C:\Missing)", 0, "", {}},
  };
  for (const auto& c : kCases) {
    // Paths keep the folder text as passed, so C:\other stays lower case in the results.
    EXPECT_EQ(ListFilesByExtension(m_state, c.folder, c.mask, c.extensions), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace veldiag::fileaccess
