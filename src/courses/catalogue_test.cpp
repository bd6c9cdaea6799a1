/*
 * Tests the catalogue loader on folder trees written into a temporary test folder. The tests cover
 * area acceptance, course acceptance, the fields read from area.ini, course.ini and course.dat,
 * the iterator's walk, and loading through an installation. Each fixture test first writes its
 * files through area() and course(), then calls load() to read the whole tree with the cipher made
 * from this machine's settings.
 */
#include "courses/catalogue.h"

#include <gtest/gtest.h>

#include "courses/course_dat.h"
#include "courses/marked_text.h"
#include "fileaccess/access_state.h"
#include "fileaccess/installation.h"
#include "platform/posix/posix_env.h"
#include "platform/testing/test_env.h"
#include "platform/testing/test_folder.h"
#include "sample/product_files.h"
#include "sample/sample_installation.h"

namespace veldiag::courses {
namespace {

using platform::testing::TestFolder;

// The same key is used to write and to load, so files made by datFile decipher correctly in the
// loader.
CourseCipher testCipher() {
  return *CourseCipher::create(courseCipherKey(platform::testing::systemEnv().settings()));
}

// The yearValues array starts at zero unless a test passes one; encoding is expected to succeed.
std::string datFile(int16_t areaId, int16_t courseId, int16_t code = 42,
                    std::array<int16_t, kYearValueCount> years = {}) {
  CourseDat record;
  record.areaId = areaId;
  record.courseId = courseId;
  record.courseCode = code;
  record.yearValues = years;
  return *encodeCourseDatFile(record, testCipher());
}

class CatalogueTest : public ::testing::Test {
 protected:
  // This is the test folder as Windows path text, the form the loader joins with backslashes.
  std::string root() const { return sample::wineStylePath(m_folder.path()); }
  void area(const std::string& name, const std::string& ini) {
    m_folder.file(name + "/area.ini", ini);
  }
  void course(const std::string& path, const std::string& ini, const std::string& dat) {
    m_folder.file(path + "/course.ini", ini);
    // An empty dat string leaves course.dat out, so the test can cover a missing file.
    if (!dat.empty()) m_folder.file(path + "/course.dat", dat);
  }
  // Each call loads the tree as it is on disk at that moment, so the files must be written before
  // this call.
  Catalogue load() { return loadCatalogue(m_state, testCipher(), root()); }

  TestFolder m_folder;
  fileaccess::AccessState m_state{platform::testing::systemEnv()};
};

TEST_F(CatalogueTest, AreaRulesNamesAndHiding) {
  area("A",
       "[General]\nAreaID=3\nName=Alpha\n[CourseNames]\nCourse0=Read/Write\\Spell\n"
       "Hide0=1\nCourse7=Seven\nHide7=2\n");
  // An AreaID of -1 rejects the area.
  area("B", "[General]\nAreaID=-1\nName=Rejected\n");
  // No Name rejects the area, even though its AreaID is valid.
  area("C", "[General]\nAreaID=4\n");
  // A folder without area.ini is never attempted.
  m_folder.folder("NoIni");
  Catalogue c = load();
  ASSERT_EQ(c.areaCount, 1);
  ASSERT_EQ(c.areas.size(), 2u);  // the last attempted (rejected) area's record stays
  EXPECT_EQ(c.areas[0].name, "Alpha");
  EXPECT_EQ(c.areas[0].areaId, 3);
  EXPECT_EQ(c.areas[0].folderName, "A");
  EXPECT_EQ(c.areas[0].areaPath, root() + "\\A");
  EXPECT_EQ(c.areas[0].courses[0].courseName, "Read&Write&Spell");
  EXPECT_TRUE(c.areas[0].courses[0].hidden);
  EXPECT_FALSE(c.areas[0].courses[7].hidden);  // only 1 hides
  EXPECT_EQ(c.areas[0].courses[7].courseId, 7);
}

TEST_F(CatalogueTest, AreaIdOutsideSixteenBitsRejectsTheArea) {
  area("A", "[General]\nAreaID=70000\nName=Big\n");
  // The value 6.4 rounds to 6, so this area loads while the 70000 one is rejected.
  area("B", "[General]\nAreaID=6.4\nName=Six\n");
  Catalogue c = load();
  ASSERT_EQ(c.areaCount, 1);
  EXPECT_EQ(c.areas[0].name, "Six");
  EXPECT_EQ(c.areas[0].areaId, 6);
}

TEST_F(CatalogueTest, EmptyOrMissingRootGivesOneEmptyRecord) {
  fileaccess::AccessState state(platform::testing::systemEnv());
  // The path does not exist, so the listing fails and the early return is taken.
  Catalogue c = loadCatalogue(state, testCipher(), root() + "\\missing");
  EXPECT_EQ(c.areaCount, 0);
  EXPECT_EQ(c.areas.size(), 1u);
  EXPECT_TRUE(courseListRows(c).empty());
}

TEST_F(CatalogueTest, CourseAcceptanceCases) {
  // The area's AreaID is 5, so records with AreaID 5 pass by the area match and the AreaID 5 table
  // can apply.
  area("A", "[General]\nAreaID=5\nName=Five\n[CourseNames]\n");
  struct Case {
    std::string folder, ini, dat;
    int slot;
    bool installed;
  };
  // Sixty bytes is below the full file size, so reading stops short.
  std::string shortDat = datFile(5, 2).substr(0, 60);
  std::string badVersion = datFile(5, 2);
  // With its first byte set to 2, this file must not install its course.
  badVersion[0] = 2;
  std::string brokenBlock = datFile(9, 6);
  brokenBlock[10] ^= 0x55;  // halves differ: the record reads as all zero
  const std::vector<Case> cases = {
      {"Named7", "[General]\nCourseID=7\n", datFile(9, 7), 7, true},     // folder name irrelevant
      {"AreaMatch", "[General]\nCourseID=8\n", datFile(5, 1), 8, true},  // AreaID of area.ini
      {"Pair", "[General]\nCourseID=14\n", datFile(5, 0), 14, true},     // AreaID 5 table
      {"Foreign", "[General]\nCourseID=9\n", datFile(6, 2), 9, false},
      {"NoDat", "[General]\nCourseID=2\n", "", 2, false},
      {"ShortDat", "[General]\nCourseID=3\n", shortDat, 3, false},
      {"Version", "[General]\nCourseID=4\n", badVersion, 4, false},
      {"Broken", "[General]\nCourseID=6\n", brokenBlock, 6, false},  // zero record, slot 6
      {"Broken0", "[General]\nCourseID=0\n", brokenBlock, 0, true},  // zero record meets slot 0
      // Only the first 82 bytes are read; a number is its leading digits.
      {"LongDat", "[General]\nCourseID=11abc\n", datFile(9, 11) + std::string(1 << 20, 'z'), 11,
       true},
  };
  for (const Case& k : cases) course("A/" + k.folder, k.ini, k.dat);
  // Without a CourseID the default -1 rejects the folder.
  course("A/NoId", "[General]\nAliases=x\n", datFile(5, 5));
  // CourseID -3 and CourseID 25 lie outside slots 0 to 19, so neither may fill any slot.
  course("A/Negative", "[General]\nCourseID=-3\n", datFile(5, 5));
  course("A/Big", "[General]\nCourseID=25\n", datFile(5, 25));
  Catalogue c = load();
  ASSERT_EQ(c.areaCount, 1);
  for (const Case& k : cases) {
    EXPECT_EQ(c.areas[0].courses[size_t(k.slot)].installed, k.installed) << k.folder;
    if (k.installed) {
      EXPECT_EQ(c.areas[0].courses[size_t(k.slot)].folderName, k.folder);
    }
  }
  // Slot 5 must stay empty, since none of the three invalid folders may install into it.
  EXPECT_FALSE(c.areas[0].courses[5].installed);
  // Nothing is created in a course folder that lacks its course.dat.
  EXPECT_FALSE(m_folder.exists("A/NoDat/course.dat"));
}

TEST_F(CatalogueTest, CourseFieldsAndYearValues) {
  area("A", "[General]\nAreaID=2\nName=Two\n[CourseNames]\nCourse1=One\nHide1=1\n");
  // The -1 entries after 10 are expected to count on as 11 and 12, while the -1 after 5, which is
  // the last positive entry, stays -1.
  std::array<int16_t, kYearValueCount> years{};
  years[0] = 10;
  years[1] = -1;
  years[2] = -1;
  years[3] = 5;
  years[4] = -1;
  // Top=x has no leading number, so bookTop is expected to read as 0.
  course("A/C", "[General]\nCourseID=1\nAliases=a ,, ,b\n[BookPosition]\nLeft=12.5\nTop=x\n",
         datFile(2, 1, 77, years));
  Catalogue c = load();
  const CourseRec& r = c.areas[0].courses[1];
  ASSERT_TRUE(r.installed);
  EXPECT_EQ(r.courseCode, 77);
  EXPECT_FLOAT_EQ(r.bookLeft, 12.5f);
  EXPECT_FLOAT_EQ(r.bookTop, 0.0f);
  // Empty and blank pieces are dropped, but the trailing space in "a " is kept.
  EXPECT_EQ(r.aliases, (std::vector<std::string>{"a ", "b"}));
  EXPECT_EQ(r.yearValues[1], 11);
  EXPECT_EQ(r.yearValues[2], 12);
  EXPECT_EQ(r.yearValues[4], -1);  // after the last positive year
  EXPECT_EQ(r.coursePath, root() + "\\A\\C");
  // A hidden course is still listed.
  EXPECT_EQ(courseListRows(c), (std::vector<CourseListRow>{{"One", root() + "\\A\\C"}}));
}

TEST(CourseIteratorTest, InstalledOnlyCrossesAreasAndEnds) {
  // Area 1 keeps default slots with none installed, so the walk must skip all of it between areas
  // 0 and 2.
  std::vector<AreaRec> areas(3);
  areas[0].areaId = 10;
  areas[2].areaId = 30;
  for (int i = 0; i < kCourseSlots; ++i) {
    areas[0].courses[size_t(i)].courseId = int16_t(i);
    areas[2].courses[size_t(i)].courseId = int16_t(i);
  }
  areas[0].courses[19].installed = true;
  areas[2].courses[3].installed = true;
  // The iterator copies the vector, so the second iterator below starts from the same data.
  CourseIterator it(areas);
  int16_t a = 0, k = 0;
  ASSERT_TRUE(it.nextCourse(a, k, true));
  EXPECT_EQ(std::pair(a, k), std::pair(int16_t(10), int16_t(19)));
  ASSERT_TRUE(it.nextCourse(a, k, true));
  EXPECT_EQ(std::pair(a, k), std::pair(int16_t(30), int16_t(3)));
  EXPECT_FALSE(it.nextCourse(a, k, true));
  // A second call after the end must still return false.
  EXPECT_FALSE(it.nextCourse(a, k, true));

  CourseIterator all(areas);
  int count = 0;
  while (all.nextCourse(a, k, false)) ++count;
  // Without installedOnly, every slot of all three areas is visited, including those of the empty
  // middle area.
  EXPECT_EQ(count, 3 * kCourseSlots);
}

TEST(SampleCatalogueTest, SampleProductFilesLoadAsWritten) {
  TestFolder folder;
  sample::ProductFilesOptions options;
  options.installFolder = folder.path();
  options.databasesPath = sample::wineStylePath(folder.path() / "Databases");
  // A fixed date keeps the written sample files the same on every run.
  options.today = std::chrono::year(2026) / 12 / 12;
  auto written = sample::writeProductFiles(platform::testing::systemEnv(), options, testCipher());
  ASSERT_TRUE(written.isOk()) << written.status().message();
  auto installation = fileaccess::Installation::atAppPath(sample::wineStylePath(folder.path()),
                                                          platform::testing::systemEnv());
  fileaccess::AccessState state(installation);
  // This overload takes the key from the installation's settings and the root from its databases
  // path.
  auto loaded = loadCatalogue(state, installation);
  ASSERT_TRUE(loaded.isOk()) << loaded.status().message();
  const Catalogue& c = *loaded;
  std::vector<sample::SampleArea> areas = sample::sampleAreas(options.seed);
  // Every sample area is expected to load, so each one adds exactly one to areaCount.
  ASSERT_EQ(size_t(c.areaCount), areas.size());
  size_t installed = 0;
  for (const auto& a : areas) installed += a.courses.size();
  std::vector<CourseListRow> rows = courseListRows(c);
  EXPECT_EQ(rows.size(), installed);
  for (const auto& a : areas) {
    const AreaRec* rec = nullptr;
    for (int i = 0; i < c.areaCount; ++i) {
      // The search matches areas by folder name, because the test makes no assumption about
      // listing order.
      if (c.areas[size_t(i)].folderName == a.folderName) rec = &c.areas[size_t(i)];
    }
    ASSERT_NE(rec, nullptr) << a.folderName;
    EXPECT_EQ(rec->name, a.name);
    for (const auto& k : a.courses) {
      const CourseRec& slot = rec->courses[size_t(k.slot())];
      EXPECT_TRUE(slot.installed) << k.folderName;
      EXPECT_EQ(slot.folderName, k.folderName);
      EXPECT_EQ(slot.hidden, k.isHidden);
      EXPECT_EQ(slot.courseCode, k.record.courseCode);
      EXPECT_EQ(slot.aliases, k.aliases);
    }
  }
}

// The installation's settings give a three-letter key, which CourseCipher::create rejects.
TEST(SampleCatalogueTest, InvalidKeySettingIsRefused) {
  TestFolder folder;
  // This machine, with a run's settings whose key is too short.
  auto env = platform::testing::mappedEnv(platform::testing::systemEnv().hostConfig(),
                                          "[veldiag]\ncourse_cipher_key = Abc\n");
  auto installation =
      fileaccess::Installation::atAppPath(sample::wineStylePath(folder.path()), *env);
  fileaccess::AccessState state(installation);
  EXPECT_EQ(loadCatalogue(state, installation).status().code(), StatusCode::kInvalidArgument);
}

}  // namespace
}  // namespace veldiag::courses
