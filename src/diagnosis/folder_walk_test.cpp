// The folder walk with links: each real folder and table file once, under its first name, and
// the names not followed with the name walked instead.
#include "diagnosis/folder_walk.h"

#include <gtest/gtest.h>

#include "diagnosis/diagnosis_test_fixture.h"

namespace veldiag::diagnosis {
namespace {

using testing::DiagnosisTest;

class FolderWalkTest : public DiagnosisTest {
 protected:
  void link(const std::string& belowDb, const std::filesystem::path& target) {
    std::filesystem::create_symlink(target, dbHost(belowDb));
  }
};

TEST_F(FolderWalkTest, LinksToFoldersAndTablesAlreadyWalkedAreNamedNotFollowed) {
  writeOtherTable("users.dbf");
  writeOtherTable("ALGEBRA\\exams.dbf");
  writeOtherTable("GEOMETRY\\exams.dbf");
  writeOtherTable("GEOMETRY\\Deep\\notes.dbf");
  const std::string root = "C:\\QUENVALE\\DATABASES\\QUENVALE\\";
  const std::vector<std::string> tables = {root + "\\users.dbf", root + "ALGEBRA\\\\exams.dbf",
                                           root + "GEOMETRY\\\\exams.dbf",
                                           root + "GEOMETRY\\Deep\\\\notes.dbf"};
  for (bool readOnly : {false, true}) {
    EXPECT_EQ(walkFolder(run().store.access(), root, 0, "DBF", readOnly).tables, tables)
        << "without links";
  }

  link("loop", "..");                                   // the folder above the walk
  link("GEOMETRY\\Deep\\home", "../..");                // the walked folder itself
  link("GEOMETRY\\Deep\\up", "..");                     // a folder walked already
  link("zz course", "ALGEBRA");                         // a second name for a course folder
  link("GEOMETRY\\again.dbf", "../ALGEBRA/exams.dbf");  // a second name for a table
  link("GEOMETRY\\Deep\\gone", "nowhere");              // dangling: not listed at all
  for (bool readOnly : {false, true}) {
    SCOPED_TRACE(readOnly ? "read-only" : "writing");
    FolderWalk walked = walkFolder(run().store.access(), root, 0, "DBF", readOnly);
    EXPECT_EQ(walked.tables, tables);
    std::vector<std::pair<std::string, std::string>> skipped;
    for (const SkippedFolder& s : walked.skipped) skipped.emplace_back(s.path, s.sameAs);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {root + "GEOMETRY\\\\again.dbf", root + "ALGEBRA\\\\exams.dbf"},
        {root + "GEOMETRY\\Deep\\home", "C:\\QUENVALE\\DATABASES\\QUENVALE"},
        {root + "GEOMETRY\\Deep\\up", root + "GEOMETRY"},
        {root + "loop", "C:\\Quenvale\\Databases"},
        {root + "zz course", root + "ALGEBRA"},
    };
    EXPECT_EQ(skipped, expected);
  }
}

TEST_F(FolderWalkTest, ALinkMetFirstIsTheNameTheFolderIsWalkedUnder) {
  // Listing order puts the link before the folder it leads to: the folder is walked once, under
  // the link's name, as the product's walk would meet it.
  writeOtherTable("ZETA\\z.dbf");
  link("ALPHA", "ZETA");
  const std::string root = "C:\\QUENVALE\\DATABASES\\QUENVALE\\";
  FolderWalk walked = walkFolder(run().store.access(), root, 0, "DBF", true);
  EXPECT_EQ(walked.tables, std::vector<std::string>{root + "ALPHA\\\\z.dbf"});
  ASSERT_EQ(walked.skipped.size(), 1u);
  EXPECT_EQ(walked.skipped[0].path, root + "ZETA");
  EXPECT_EQ(walked.skipped[0].sameAs, root + "ALPHA");
}

}  // namespace
}  // namespace veldiag::diagnosis
