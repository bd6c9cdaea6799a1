/*
 * Checks the sample installation's own files: the exact INI texts with CR LF line ends, debug log
 * names and dates, the seeded choice of areas and courses, and a whole write into a real folder.
 * The write tests read files back, decode each course.dat with the same cipher, and compare a
 * second write byte for byte with the first. The last test has Python's configparser read three
 * INI files as a second reader. Expected content comes from calling sampleAreas, debugLogDates and
 * the text builders again with the same inputs, so those must be deterministic.
 */
#include "sample/product_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include "courses/course_dat.h"
#include "courses/marked_text.h"
#include "environment/pe_version.h"
#include "platform/testing/test_env.h"
#include "platform/testing/test_folder.h"

namespace veldiag::sample {
namespace {

using platform::testing::readBytes;

using std::chrono::day;
using std::chrono::month;
using std::chrono::year;
using std::chrono::year_month_day;

// Builds a course with only its folder, name, hidden flag and slot set; aliases, book position and
// the rest of the record keep their zero defaults.
SampleCourse course(int slot, std::string name, bool hidden) {
  SampleCourse c;
  c.folderName = "Folder" + std::to_string(slot);
  c.name = std::move(name);
  c.isHidden = hidden;
  c.record.courseId = int16_t(slot);
  return c;
}

TEST(ProductFilesTest, IniTexts) {
  SampleArea area;
  area.areaId = 3;
  area.name = "Language Arts";
  // Slots 0, 7 and 12 are not contiguous, so the expected area.ini shows that Course<n> and
  // Hide<n> take the slot number, not the position in the list.
  area.courses = {course(0, "Reading Grade 6", false), course(7, "Grammar\\Usage", true),
                  course(12, "Pre-Algebra/Basic Math", false)};
  SampleCourse withAliases = course(7, "x", false);
  // The leading space of the second alias is kept, so joining with "," gives "Alg1, Algebra One".
  withAliases.aliases = {"Alg1", " Algebra One"};
  // 1680.5 must print as "1680.5" and 360 as "360", with no trailing zeros.
  withAliases.bookLeft = 1680.5f;
  withAliases.bookTop = 360;
  static const struct {
    const char* name;
    std::string text;
    const char* expected;
  } kCases[] = {
      {"area.ini", areaIniText(area),
       "[General]\r\nAreaID=3\r\nName=Language Arts\r\n\r\n[CourseNames]\r\n"
       "Course0=Reading Grade 6\r\nHide0=0\r\nCourse7=Grammar\\Usage\r\nHide7=1\r\n"
       "Course12=Pre-Algebra/Basic Math\r\nHide12=0\r\n"},
      {"area.ini without courses", areaIniText(SampleArea{"F", 9, "Nine", {}}),
       "[General]\r\nAreaID=9\r\nName=Nine\r\n\r\n[CourseNames]\r\n"},
      {"course.ini", courseIniText(withAliases),
       "[General]\r\nCourseID=7\r\nAliases=Alg1, Algebra One\r\n\r\n"
       "[BookPosition]\r\nLeft=1680.5\r\nTop=360\r\n"},
      {"course.ini without aliases", courseIniText(course(0, "x", false)),
       "[General]\r\nCourseID=0\r\nAliases=\r\n\r\n[BookPosition]\r\nLeft=0\r\nTop=0\r\n"},
      {"veldrin.ini", veldrinIniText("Z:\\srv\\sample\\Databases"),
       "[Edition]\r\nName=Veldrin Test Maker\r\nDatabasesPath=Z:\\srv\\sample\\Databases\r\n"},
      {"brand.ini", brandIniText(), "[General]\r\nBrandID=1\r\nName=Quenvale\r\n"},
  };
  // The case name is streamed so a failure says which text differs.
  for (const auto& c : kCases) EXPECT_EQ(c.text, c.expected) << c.name;
}

TEST(ProductFilesTest, DebugLogFileNames) {
  static const struct {
    year_month_day date;
    const char* expected;
  } kCases[] = {
      {year(2026) / 12 / 3, "debuglog_2026_12_03.txt"},
      {year(1999) / 1 / 31, "debuglog_1999_01_31.txt"},
      {year(2027) / 10 / 10, "debuglog_2027_10_10.txt"},
  };
  for (const auto& c : kCases) EXPECT_EQ(debugLogFileName(c.date), c.expected);
}

TEST(ProductFilesTest, DebugLogDatesLieWithinTheLastFortyDays) {
  const year_month_day today = year(2026) / 3 / 10;  // spans February of a common year
  // The earliest allowed date is today minus 39 days: 2026-03-10 minus 39 days is 2026-01-30, and
  // the 40 days from then through today include February 2026's 28 days.
  const auto first = std::chrono::sys_days(today) - std::chrono::days(kDebugLogDays - 1);
  for (uint64_t seed : {1u, 2u, 3u, 99u}) {
    const auto dates = debugLogDates(today, seed);
    ASSERT_GE(dates.size(), 2u) << seed;
    // The newest log is always dated today, and there are at least two.
    EXPECT_EQ(dates.back(), today) << seed;
    for (size_t i = 0; i < dates.size(); ++i) {
      EXPECT_TRUE(dates[i].ok()) << seed;
      EXPECT_GE(std::chrono::sys_days(dates[i]), first) << seed;
      if (i > 0) {
        // Strictly increasing dates mean they are distinct and oldest first.
        EXPECT_LT(std::chrono::sys_days(dates[i - 1]), std::chrono::sys_days(dates[i]));
      }
    }
    // The same date and seed must give the same list, and seeds 1 and 2 must differ.
    EXPECT_EQ(debugLogDates(today, seed), dates) << seed;
  }
  EXPECT_NE(debugLogDates(today, 1), debugLogDates(today, 2));
  const std::string log = debugLogText(today, 1);
  EXPECT_TRUE(log.ends_with("\r\n"));
  // Every line ends in CR LF and no blank line appears.
  EXPECT_EQ(log.find("\n\n"), std::string::npos);
}

TEST(ProductFilesTest, SampleAreasAreConsistentAndDeterministic) {
  std::set<std::string> mathCourseSets;
  for (uint64_t seed = 1; seed <= 50; ++seed) {
    const auto areas = sampleAreas(seed);
    ASSERT_FALSE(areas.empty());
    // The first area, whose course set is collected below as the math set, has id 1.
    EXPECT_EQ(areas.front().areaId, 1) << seed;
    std::set<int> areaIds;
    std::set<std::string> areaFolders;
    int hidden = 0;
    for (const auto& area : areas) {
      EXPECT_TRUE(areaIds.insert(area.areaId).second) << seed;
      EXPECT_TRUE(areaFolders.insert(area.folderName).second) << seed;
      EXPECT_NE(area.areaId, -1);
      EXPECT_FALSE(area.name.empty());
      ASSERT_GE(area.courses.size(), 2u) << seed;
      std::set<int> slots;
      std::set<std::string> folders;
      for (const auto& c : area.courses) {
        EXPECT_TRUE(slots.insert(c.slot()).second) << seed;
        EXPECT_TRUE(folders.insert(c.folderName).second) << seed;
        EXPECT_GE(c.slot(), 0);
        EXPECT_LT(c.slot(), kCourseSlotCount);
        EXPECT_EQ(c.record.areaId, area.areaId);
        // The index of courseYear in yearValues must lie within the table. The value there must be
        // positive, and every earlier year must be zero.
        const int first = c.record.courseYear - courses::kFirstValueYear;
        ASSERT_GE(first, 0);
        ASSERT_LT(first, courses::kYearValueCount);
        EXPECT_GT(c.record.yearValues[size_t(first)], 0) << seed;
        for (int y = 0; y < first; ++y) EXPECT_EQ(c.record.yearValues[size_t(y)], 0) << seed;
        hidden += c.isHidden;
      }
    }
    // Across all areas of one installation at most one course is hidden.
    EXPECT_LE(hidden, 1);
    std::string mathSet;
    for (const auto& c : areas.front().courses) mathSet += c.folderName + ",";
    mathCourseSets.insert(mathSet);
    // A second call with the same seed must give the same last area.
    EXPECT_EQ(areaIniText(sampleAreas(seed).back()), areaIniText(areas.back())) << seed;
  }
  // Over 50 seeds the first area must take more than three different course sets.
  EXPECT_GT(mathCourseSets.size(), 3u);  // the seed matters
}

TEST(ProductFilesTest, ACourseCountGivesExactlyThatManyCourses) {
  struct Case {
    size_t asked;
    std::vector<size_t> perArea;  // courses of each area written, in area order
  };
  const size_t all = maxSampleCourses();
  // The per-area capacities 6, 5, 4, 4 and 3 add up to 22. A count fills each area before moving
  // on, so 20 gives 6+5+4+4+1.
  ASSERT_EQ(all, 22u);
  for (const Case& c : std::vector<Case>{
           {1, {1}}, {6, {6}}, {7, {6, 1}}, {20, {6, 5, 4, 4, 1}}, {22, {6, 5, 4, 4, 3}}}) {
    SCOPED_TRACE(c.asked);
    const auto areas = sampleAreas(5, c.asked);
    std::vector<size_t> perArea;
    for (const auto& area : areas) {
      perArea.push_back(area.courses.size());
      std::set<int> slots;
      for (const auto& course : area.courses) {
        EXPECT_TRUE(slots.insert(course.slot()).second);
        EXPECT_EQ(course.record.areaId, area.areaId);
      }
    }
    EXPECT_EQ(perArea, c.perArea);
  }
}

class ProductFilesWriteTest : public ::testing::Test {
 protected:
  // Maps each regular file's path relative to m_folder to its bytes, so two writes can be compared
  // as whole trees.
  std::map<std::string, std::string> snapshot() const {
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(m_folder)) {
      if (e.is_regular_file()) {
        files[std::filesystem::relative(e.path(), m_folder).string()] = readBytes(e.path());
      }
    }
    return files;
  }
  platform::testing::TestFolder m_tree;
  // The folder does not exist beforehand; writeProductFiles must create it.
  const std::filesystem::path m_folder = m_tree / "product_files";  // made by the write
};

TEST_F(ProductFilesWriteTest, WritesAReadableInstallation) {
  const courses::CourseCipher cipher = *courses::CourseCipher::create("Testkey");
  ProductFilesOptions options;
  options.installFolder = m_folder;
  options.databasesPath = "Z:\\tmp\\sample\\Databases";
  options.seed = 42;
  options.today = year(2026) / 12 / 12;
  Result<ProductFolders> folders =
      writeProductFiles(platform::testing::systemEnv(), options, cipher);
  ASSERT_TRUE(folders.isOk()) << folders.status().toString();

  // The executables are written with version resources that versionText can read back.
  EXPECT_EQ(
      environment::versionText(platform::testing::systemEnv(), m_folder / "veldrin.exe", false),
      "6.2.0.15");
  EXPECT_EQ(
      environment::versionText(platform::testing::systemEnv(), m_folder / "quengame.exe", false),
      "3.1.0.7");
  EXPECT_EQ(readBytes(m_folder / "veldrin.ini"), veldrinIniText(options.databasesPath));
  EXPECT_TRUE(std::filesystem::is_directory(folders->blankFolder));
  EXPECT_EQ(readBytes(folders->brandFolder / "brand.ini"), brandIniText());
  for (const auto& date : debugLogDates(options.today, options.seed)) {
    EXPECT_TRUE(std::filesystem::exists(m_folder / "logs" / debugLogFileName(date)));
  }

  // The folders were written with courseCount 0, so the same seed reproduces the areas.
  // courseFolders is flat, in area order and then course order within each area.
  const auto areas = sampleAreas(options.seed);
  ASSERT_EQ(folders->areaFolders.size(), areas.size());
  size_t courseIndex = 0;
  for (size_t a = 0; a < areas.size(); ++a) {
    EXPECT_EQ(readBytes(folders->areaFolders[a] / "area.ini"), areaIniText(areas[a]));
    for (const auto& course : areas[a].courses) {
      ASSERT_LT(courseIndex, folders->courseFolders.size());
      const auto& folder = folders->courseFolders[courseIndex++];
      EXPECT_EQ(folder, folders->areaFolders[a] / course.folderName);
      EXPECT_EQ(readBytes(folder / "course.ini"), courseIniText(course));
      const std::string dat = readBytes(folder / "course.dat");
      ASSERT_EQ(dat.size(), courses::kCourseDatFileSize);
      Result<courses::CourseDatContents> read = courses::decodeCourseDatFile(dat, cipher);
      ASSERT_TRUE(read.isOk());
      EXPECT_EQ(read->version, courses::kCourseDatVersion);
      EXPECT_TRUE(read->blockDecoded);
      // The record must survive encoding with the cipher and decoding again.
      EXPECT_EQ(read->record, course.record) << folder;
    }
  }
  EXPECT_EQ(courseIndex, folders->courseFolders.size());

  const auto first = snapshot();
  for (const auto& [name, bytes] : first) {
    // No temporary file may be left behind by the whole-or-nothing writes.
    EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
    if (name.ends_with(".ini") || name.ends_with(".txt")) {
      for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\n') {
          // Every LF in an INI or log file must follow a CR.
          ASSERT_TRUE(i > 0 && bytes[i - 1] == '\r') << name;
        }
      }
    }
  }
  // A second write over the existing files must succeed and replace them with identical bytes.
  ASSERT_TRUE(writeProductFiles(platform::testing::systemEnv(), options, cipher).isOk());
  EXPECT_EQ(snapshot(), first);  // the same seed writes the same bytes
}

TEST_F(ProductFilesWriteTest, PythonConfigParserReadsTheIniFiles) {
  if (std::system("command -v python3 >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "python3 is not installed";
  }
  const courses::CourseCipher cipher = *courses::CourseCipher::create(
      courses::courseCipherKey(platform::testing::systemEnv().settings()));
  ProductFilesOptions options;
  options.installFolder = m_folder;
  options.databasesPath = "C:\\Quenvale\\Databases";
  options.today = year(2026) / 12 / 12;
  Result<ProductFolders> folders =
      writeProductFiles(platform::testing::systemEnv(), options, cipher);
  ASSERT_TRUE(folders.isOk());
  // An independent INI reader: every file parses, and the keys the product reads are there.
  const std::string script =
      "import configparser,sys\n"
      "def get(p,s,k):\n"
      "  c=configparser.ConfigParser(interpolation=None); c.optionxform=str\n"
      "  c.read(p,encoding='latin-1'); return c[s][k]\n"
      "print(get(sys.argv[1],'Edition','DatabasesPath'))\n"
      "print(get(sys.argv[2],'General','Name'))\n"
      "print(get(sys.argv[3],'BookPosition','Top'))\n";
  const std::string scriptPath = (m_folder / "check.py").string();
  // The script is written after the installation, inside the same folder.
  std::ofstream(scriptPath) << script;
  // Each path is wrapped in single quotes for the shell.
  const std::string command = "python3 '" + scriptPath + "' '" +
                              (m_folder / "veldrin.ini").string() + "' '" +
                              (folders->areaFolders[0] / "area.ini").string() + "' '" +
                              (folders->courseFolders[0] / "course.ini").string() + "'";
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[512];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    EXPECT_EQ(::pclose(pipe), 0);
  }
  // The first line is DatabasesPath; the second is the first area's Name under seed 1.
  const std::string expectedStart = "C:\\Quenvale\\Databases\nMathematics\n";
  ASSERT_TRUE(out.starts_with(expectedStart)) << out;
  // The third line, the first course's BookPosition Top, is parsed as a float and compared with
  // the value the generator chose.
  EXPECT_EQ(std::stof(out.substr(expectedStart.size())), sampleAreas(1)[0].courses[0].bookTop);
}

}  // namespace
}  // namespace veldiag::sample
