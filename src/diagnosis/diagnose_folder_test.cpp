// The walk over a database folder: which files are found and in what order, progress and
// cancel, the rows the window shows, and a read-only run that leaves every byte and time as it
// was.
#include "diagnosis/diagnose_folder.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>

#include "diagnosis/diagnosis_test_fixture.h"
#include "diagnosis/problem_row.h"
#include "diagnosis/table_checks.h"
#include "fileaccess/access_state.h"
#include "platform/dos_attributes.h"
#include "platform/testing/test_folder.h"
#include "tablestore/engine_session.h"

namespace veldiag::diagnosis {
namespace {

using testing::DiagnosisTest;
using testing::RecordingWindow;

class DiagnoseFolderTest : public DiagnosisTest {
 protected:
  std::string dbFolder() const { return dbWin(""); }
};

// Hidden.dbf and the Secret folder get the hidden attribute, so neither they nor s.dbf inside
// Secret may appear; notes.txt is left out by the DBF extension.
TEST_F(DiagnoseFolderTest, FilesFirstThenSubfoldersDepthFirstSkippingHidden) {
  writeOtherTable("b.dbf");
  writeOtherTable("A.DBF");
  putFile("notes.txt");
  writeOtherTable("Z\\z.dbf");
  writeOtherTable("M\\m.dbf");
  writeOtherTable("M\\Deep\\Deeper\\d.Dbf");
  writeOtherTable("hidden.dbf");
  writeOtherTable("Secret\\s.dbf");
  ASSERT_TRUE(platform::addAttributes(dbHost("hidden.dbf"), platform::kAttributeHidden).isOk());
  ASSERT_TRUE(platform::addAttributes(dbHost("Secret"), platform::kAttributeHidden).isOk());
  std::string root = "C:\\QUENVALE\\DATABASES\\QUENVALE\\";
  // The files of a folder come before its subfolders, and each path has a doubled backslash before
  // the file name, as the walk joins folder and name.
  std::vector<std::string> expected = {root + "\\A.DBF", root + "\\b.dbf", root + "M\\\\m.dbf",
                                       root + "M\\DEEP\\DEEPER\\\\d.Dbf", root + "Z\\\\z.dbf"};
  // A writing walk and a read-only walk must give the same list.
  for (bool readOnly : {false, true}) {
    std::vector<std::string> found =
        walkFolder(run().store.access(), root, 0, "DBF", readOnly).tables;
    // Folder names keep the case the listing gives them.
    for (std::string& f : found) {
      // Both sides are uppercased before the comparison, so order and content are checked but case
      // is not.
      for (char& ch : f) ch = char(std::toupper(static_cast<unsigned char>(ch)));
    }
    std::vector<std::string> upper = expected;
    for (std::string& f : upper) {
      for (char& ch : f) ch = char(std::toupper(static_cast<unsigned char>(ch)));
    }
    EXPECT_EQ(found, upper) << readOnly;
  }
}

TEST_F(DiagnoseFolderTest, CancelAfterTheThirdOfTenTables) {
  for (int i = 0; i < 10; ++i) writeOtherTable("t" + std::to_string(i) + ".dbf");
  // The window answers cancelled on its third DiagnoseCancelled call, so t0, t1 and t2 are checked
  // and progress 0, 10 and 20 of ten files is shown.
  RecordingWindow window(3);
  std::vector<TableProblem> problems = DiagnoseFolder(run(), dbFolder(), window, false);
  EXPECT_EQ(window.percents, (std::vector<int16_t>{0, 10, 20}));
  ASSERT_EQ(problems.size(), 3u);
  EXPECT_EQ(problems[2].TableName, "t2");
  // No handle stays open after a cancel, because CheckTable closes each table before the cancel is
  // asked.
  EXPECT_EQ(run().store.openTableCount(), 0u);
}

TEST_F(DiagnoseFolderTest, ProgressRoundsHalvesToEven) {
  static const struct {
    int64_t done, count;
    int16_t percent;
  } kCases[] = {{0, 8, 0},  {1, 8, 12}, {3, 8, 38},  {5, 8, 62},  {7, 8, 88},
                {1, 3, 33}, {2, 3, 67}, {1, 200, 0}, {3, 200, 2}, {0, 0, 0}};
  for (const auto& c : kCases) {
    EXPECT_EQ(ProgressPercent(c.done, c.count), c.percent) << c.done << "/" << c.count;
  }
}

TEST_F(DiagnoseFolderTest, SameTableInTwoCoursesGivesTwoRows) {
  for (const char* course : {"ALGEBRA", "GEOMETRY"}) {
    putFile(std::string(course) + "\\course.ini");
    writeSchemaTable(std::string(course) + "\\users.dbf", {{"U1", "Ann", "pw", "F"}});
  }
  RecordingWindow window;
  std::vector<TableProblem> problems = DiagnoseFolder(run(), dbFolder(), window, false);
  ASSERT_EQ(problems.size(), 2u);
  ProblemRow a = MakeProblemRow(problems[0].FilePath, problems[0].TableName, problems[0].Message,
                                problems[0].Repair, problems[0].Critical);
  ProblemRow b = MakeProblemRow(problems[1].FilePath, problems[1].TableName, problems[1].Message,
                                problems[1].Repair, problems[1].Critical);
  // Location is the path below the database folder, so the same table name in two course folders
  // stays two distinct rows.
  EXPECT_EQ(a.Location, "\\ALGEBRA\\\\users.dbf");
  EXPECT_EQ(b.Location, "\\GEOMETRY\\\\users.dbf");
  // Users.dbf inside a folder marked by course.ini is reported as being in the wrong place and
  // shown in blue.
  EXPECT_EQ(a.Error, kWrongLocationText);
  EXPECT_EQ(a.Colour, kBlue);
}

TEST_F(DiagnoseFolderTest, EmptyFolderGivesNoRows) {
  RecordingWindow window;
  EXPECT_TRUE(DiagnoseFolder(run(), dbFolder(), window, true).empty());
  // No files means no progress call at all.
  EXPECT_TRUE(window.percents.empty());
  // A folder that does not exist also gives an empty result.
  EXPECT_TRUE(DiagnoseFolder(run(), dbWin("Missing"), window, true).empty());
}

// Every file below the installation with its bytes and last-write time.
std::map<std::string, std::pair<std::string, std::filesystem::file_time_type>> snapshot(
    const std::filesystem::path& root) {
  std::map<std::string, std::pair<std::string, std::filesystem::file_time_type>> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    // Folders get a placeholder and a zero time, so a folder made or removed changes the map, but
    // a folder's own time does not.
    if (!e.is_regular_file()) {
      files[e.path().string()] = {"<folder>", std::filesystem::file_time_type{}};
      continue;
    }
    files[e.path().string()] = {platform::testing::readBytes(e.path()), e.last_write_time()};
  }
  return files;
}

TEST_F(DiagnoseFolderTest, ReadOnlyRunWritesNothingAndSaysWhatItWouldDo) {
  writeSchemaTable("topic.dbf", {{"A"}});
  putFile("MATH\\course.ini");
  putFile("MATH\\exams.dbf", "garbage");
  writeOtherTable("backup.dbf");
  // The snapshot covers the whole installation, so a file or backup folder written anywhere would
  // show up as a difference.
  auto before = snapshot(host(""));
  RecordingWindow window;
  // The true makes this session read-only.
  RunSession reading(installation(), true);
  std::vector<TableProblem> problems = DiagnoseFolder(reading, dbFolder(), window, true);
  EXPECT_EQ(snapshot(host("")), before);
  std::map<std::string, std::pair<std::string, std::string>> byName;
  for (const TableProblem& p : problems) byName[p.TableName] = {p.Message, p.PlannedFix};
  EXPECT_EQ(byName["topic"],
            std::make_pair(std::string(kDeprecatedText), std::string("would remove")));
  EXPECT_EQ(byName["exams"],
            std::make_pair(std::string(kOpenFailText), std::string("would rebuild")));
  // An unknown table is reported with no planned fix.
  EXPECT_EQ(byName["backup"], std::make_pair(std::string(kUnknownText), std::string()));
  // Nothing is repaired in a read-only run, even with autoRepair on.
  for (const TableProblem& p : problems) EXPECT_EQ(p.Repair, kNoRepair) << p.TableName;
  EXPECT_EQ(reading.store.openTableCount(), 0u);
}

// A table the account may not read is one a writing run leaves alone (the open gives no access,
// not damage): a read-only run must not say it would rebuild it. The run is made as the account
// nobody in a child, since root reads every file; without that account the case is skipped.
TEST_F(DiagnoseFolderTest, ReadOnlyRunPromisesNoRebuildOfATableItMayNotRead) {
  putFile("MATH\\course.ini");
  writeSchemaTable("MATH\\exams.dbf", {{"0000001", "U1", "N1"}});
  putFile("MATH\\students.dbf", "garbage");
  // Every folder down to the tables may be walked by anyone; every file may be read by anyone
  // but exams, which only its owner may read.
  for (std::filesystem::path p = dbHost("MATH"); p != p.root_path(); p = p.parent_path()) {
    ::chmod(p.c_str(), 0755);
    // The loop stops after the test's own folder, so the permissions of folders above it are left
    // alone.
    if (p.filename().string().rfind("veldiag_test_", 0) == 0) break;  // the test's own folder
  }
  for (const char* f : {"MATH\\course.ini", "MATH\\students.dbf"}) {
    ::chmod(dbHost(f).c_str(), 0644);
  }
  ::chmod(dbHost("MATH\\exams.dbf").c_str(), 0600);
  // The child's report comes back through a pipe and is checked in the parent.
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(out[0]);
    struct passwd* pw = ::getpwnam("nobody");
    // The group is switched before the user, since once the user is no longer root setgid is
    // refused; exit code 3 tells the parent to skip.
    if (!pw || ::setgid(pw->pw_gid) != 0 || ::setuid(pw->pw_uid) != 0) ::_exit(3);
    RecordingWindow window;
    RunSession reading(installation(), true);
    std::string report;
    for (const TableProblem& p : DiagnoseFolder(reading, dbFolder(), window, false)) {
      report += p.TableName + "|" + p.Message + "|" + p.PlannedFix + "\n";
    }
    (void)!::write(out[1], report.data(), report.size());
    ::_exit(0);
  }
  ::close(out[1]);
  std::string report;
  char buffer[512];
  // Reading stops at end of stream, which comes once the child exits and its write end is closed.
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
    report.append(buffer, size_t(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 3) GTEST_SKIP() << "cannot switch to the account nobody here";
  ASSERT_EQ(WEXITSTATUS(status), 0);
  // Exams, which nobody may not read, gets no planned fix, while students, which is readable but
  // garbage, would be rebuilt.
  EXPECT_EQ(report, "exams|" + std::string(kOpenFailText) + "|\n" + "students|" +
                        std::string(kOpenFailText) + "|would rebuild\n");
}

}  // namespace
}  // namespace veldiag::diagnosis
