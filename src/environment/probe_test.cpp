/*
 * Tests of probeEnvironment and setLabel. The fixture builds a Wine prefix: a system.reg, a
 * veldrin.ini, a test maker executable carrying a version resource, and one registrable library.
 * Each test runs the whole probe and checks the facts that the window, the command line and the
 * report would show: label texts and colours, the per-tab problem flags, and the host facts. Facts
 * that depend on the host (the font measurement and admin rights) are not pinned. The tests only
 * check that the labels and flags follow whatever those facts turn out to be.
 */
#include "environment/probe.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "courses/course_dat.h"
#include "courses/marked_text.h"
#include "environment/testing/wine_prefix.h"
#include "fileaccess/access_state.h"
#include "platform/testing/test_env.h"
#include "sample/pe_writer.h"

namespace veldiag::environment {
namespace {

// A prefix registry holding the CurrentVersion key with version 5.1 and build 2600. The probe
// turns these values into the "WinXP/.NET Server" text checked below.
constexpr std::string_view kXpRegistry =
    "WINE REGISTRY Version 2\n"
    ";; All keys relative to \\\\Machine\n"
    "\n"
    "#arch=win32\n"
    "\n"
    "[Software\\\\Microsoft\\\\Windows NT\\\\CurrentVersion] 1700000000\n"
    "#time=1da0b2c3d4e5f60\n"
    "\"CSDVersion\"=\"Service Pack 3\"\n"
    "\"CurrentBuildNumber\"=\"2600\"\n"
    "\"CurrentVersion\"=\"5.1\"\n"
    "\"ProductName\"=\"Microsoft Windows XP\"\n";

// Each test gets a fresh prefix tree, so a test can delete or re-permission folders without
// touching the others.
class ProbeTest : public testing::WinePrefixTest {
 protected:
  ProbeTest() {
    m_tree.file("prefix/system.reg", kXpRegistry);
    m_tree.file("prefix/drive_c/Quenvale/veldrin.ini",
                "[Edition]\nDatabasesPath=C:\\Quenvale\\Databases\n");
    // This is the only program written, so the test maker has a version and the player reads "(not
    // installed)".
    platform::testing::writeBytes(driveC() / "Quenvale" / "veldrin.exe",
                                  sample::buildPeImage(sample::testMakerImageInfo()));
    // ATX45.OCX is the first self-registering name, so it becomes systemFiles[0]. Every other
    // listed file is missing.
    registrableLibrary("ATX45.OCX");
  }

  // Builds the Installation and a fresh AccessState per call, so repeated probes in one test share
  // no access state. Stage notices are collected only when a vector is passed.
  ProbeFacts probe(std::string_view appPath = "C:\\Quenvale",
                   std::vector<std::string>* notices = nullptr) {
    const fileaccess::Installation at = installation(appPath);
    fileaccess::AccessState access(at);
    return probeEnvironment(at, access, [&](std::string_view text) {
      if (notices != nullptr) notices->emplace_back(text);
    });
  }
};

// SetLabel's table: the text, its colour, and the one tab flag it may raise (never lowered).
TEST(SetLabel, ShowsFactsInTheirColoursAndRaisesOnlyARedOnesFlag) {
  // Each case is run once per tab, so the flag can be checked to land only on the tab that was
  // passed.
  const struct {
    bool value;
    bool greenRed;
    const char* text;
    FactColour colour;
    bool flags;
  } cases[] = {
      {true, true, "YES", FactColour::kGreen, false},
      {false, true, "NO", FactColour::kRed, true},
      {true, false, "YES", FactColour::kBlue, false},
      {false, false, "NO", FactColour::kBlue, false},
  };
  for (const auto& c : cases) {
    for (ProbeTab tab : {kGeneralTab, kFoldersTab, kDatabasesTab, kSystemFilesTab}) {
      ProbeFacts facts;
      const LabelFact fact = setLabel(facts, tab, c.value, "YES", "NO", c.greenRed);
      EXPECT_EQ(fact, (LabelFact{c.text, c.colour})) << c.text << " tab " << tab;
      std::array<bool, 4> expected{};
      // Only the passed tab may hold the case's flag, and every other entry stays false.
      expected[size_t(tab)] = c.flags;
      EXPECT_EQ(facts.tabProblem, expected) << c.text << " tab " << tab;
    }
  }
  // A red NO followed by a green YES on the same tab leaves the flag set, because setLabel has no
  // path that clears a flag.
  ProbeFacts facts;
  (void)setLabel(facts, kGeneralTab, false, "YES", "NO", true);
  (void)setLabel(facts, kGeneralTab, true, "YES", "NO", true);
  EXPECT_TRUE(facts.tabProblem[kGeneralTab]) << "a flag once raised stays raised";
}

TEST_F(ProbeTest, FactsOfAnInstallationInAPrefix) {
  // Folders under prefix/drive_c appear to the product as C:, so this is
  // C:\Quenvale\Databases\Quenvale.
  const std::string databases = "prefix/drive_c/Quenvale/Databases/Quenvale/";
  m_tree.file(databases + "Math/area.ini",
              "[General]\nAreaID=3\nName=Math\n[CourseNames]\nCourse1=Algebra\n");
  m_tree.file(databases + "Math/Alg/course.ini", "[General]\nCourseID=1\n");
  courses::CourseDat record;
  record.areaId = 3;
  record.courseId = 1;
  // The course record is encoded with the key the probe itself takes from the settings, so the
  // catalogue can decode it.
  const auto cipher = courses::CourseCipher::create(courses::courseCipherKey(env().settings()));
  m_tree.file(databases + "Math/Alg/course.dat", *courses::encodeCourseDatFile(record, *cipher));

  std::vector<std::string> notices;
  const ProbeFacts facts = probe("C:\\Quenvale", &notices);
  // The stages arrive in this fixed order, one notice each.
  EXPECT_EQ(notices, (std::vector<std::string>{
                         "Preparing databases . . .", "Checking Quenvale Font . . .",
                         "Checking System Files . . .", "Gathering Information . . ."}));
  EXPECT_EQ(facts.programLocation, "C:\\Quenvale");
  EXPECT_EQ(facts.databaseLocation, "C:\\Quenvale\\Databases");
  EXPECT_FALSE(facts.databaseLocationInvalid);
  // The one listed row pairs the name from area.ini's course list with the course's folder.
  EXPECT_EQ(facts.courses, (std::vector<courses::CourseListRow>{
                               {"Algebra", "C:\\Quenvale\\Databases\\Quenvale\\Math\\Alg"}}));
  EXPECT_EQ(facts.catalogueError, "");
  EXPECT_EQ(facts.testMakerVersion, "6.2");
  EXPECT_EQ(facts.playerVersion, "(not installed)");

  // The font's label follows its measurement, whatever this host's fonts give.
  const bool corrupt = facts.fontCheck.corrupt();
  EXPECT_EQ(facts.font, corrupt ? (LabelFact{"CORRUPT", FactColour::kRed})
                                : (LabelFact{"OKAY", FactColour::kGreen}));
  EXPECT_EQ(facts.fixFontShown, corrupt);

  // 25 self-registering names plus 34 other files give 59 rows, in that order.
  ASSERT_EQ(facts.systemFiles.size(), 59u);
  EXPECT_EQ(facts.systemFiles[0].registered, (LabelFact{"YES", FactColour::kGreen}));
  // btn32a20.ocx is missing, so it is not registrable (NO in red) and its size of 0 also shows in
  // red.
  EXPECT_EQ(facts.systemFiles[1].registered, (LabelFact{"NO", FactColour::kRed}));

  EXPECT_EQ(facts.systemPermission, (LabelFact{"YES", FactColour::kGreen}));
  // The permission check leaves no test.dat behind in the system folder.
  EXPECT_FALSE(std::filesystem::exists(system32() / "test.dat"));
  // The installation type uses blue, so LOCAL never raises a flag.
  EXPECT_EQ(facts.installationType, (LabelFact{"LOCAL", FactColour::kBlue}));
  const bool admin = env().currentUserHasAdminRights();
  EXPECT_EQ(facts.adminRights,
            admin ? (LabelFact{"YES", FactColour::kGreen}) : (LabelFact{"NO", FactColour::kRed}));
  EXPECT_EQ(facts.osVersion, "WinXP/.NET Server");

  // General is raised only by a corrupt font or missing admin rights, because the permission here
  // is YES. Folders stays clear because the location is valid. Databases is never set by the
  // probe. System Files is raised by the missing self-registering rows.
  EXPECT_EQ(facts.tabProblem, (std::array<bool, 4>{corrupt || !admin, false, false, true}));
  EXPECT_TRUE(facts.anyProblem());

  EXPECT_EQ(facts.host.winePrefix, prefix().string());
  EXPECT_EQ(facts.host.systemFolderHost, system32().string());
  EXPECT_TRUE(facts.host.systemFolderExists);
  EXPECT_TRUE(facts.host.kernel.starts_with("Linux ")) << facts.host.kernel;
}

// The rule checked is that the location is valid only when it names a folder called Databases,
// matched in any case.
TEST_F(ProbeTest, DatabaseLocationCheck) {
  static const struct {
    const char* name;
    const char* ini;  // nullptr: no veldrin.ini
    const char* location;
    bool invalid;
  } kCases[] = {
      {"the installation's", "[Edition]\nDatabasesPath=C:\\Quenvale\\Databases\n",
       "C:\\Quenvale\\Databases", false},
      {"any case, trailing separator", "[edition]\ndatabasespath = c:\\data\\databases\\\n",
       "c:\\data\\databases\\", false},
      {"doubled separators", "[Edition]\nDatabasesPath=C:\\\\Data\\\\Databases\n",
       "C:\\\\Data\\\\Databases", false},
      // On a mapped drive the location is compared in its network form.
      {"network drive", "[Edition]\nDatabasesPath=Q:\\Data\\Databases\n", "Q:\\Data\\Databases",
       false},
      {"other folder", "[Edition]\nDatabasesPath=C:\\Data\\DB\n", "C:\\Data\\DB", true},
      {"longer name", "[Edition]\nDatabasesPath=C:\\Data\\MyDatabases2\n", "C:\\Data\\MyDatabases2",
       true},
      {"no key", "[Edition]\nOther=1\n", "", true},
      {"no file", nullptr, "", true},
  };
  // Every case rewrites or removes the same veldrin.ini and probes again, so a case depends on no
  // earlier one.
  for (const auto& c : kCases) {
    const auto ini = driveC() / "Quenvale" / "veldrin.ini";
    if (c.ini == nullptr) {
      std::filesystem::remove(ini);
    } else {
      platform::testing::writeBytes(ini, c.ini);
    }
    const ProbeFacts facts = probe();
    EXPECT_EQ(facts.databaseLocation, c.location) << c.name;
    EXPECT_EQ(facts.databaseLocationInvalid, c.invalid) << c.name;
    // The Folders flag is expected to follow the INVALID marker exactly.
    EXPECT_EQ(facts.tabProblem[kFoldersTab], c.invalid) << c.name;
  }
}

// Every case reads LOCAL or NETWORK in blue, and a lower-case drive letter is expected to give the
// same answer as upper case.
TEST_F(ProbeTest, NetworkInstallationIsBlueAndNeverFlagged) {
  // A veldrin.ini under the share naming a databases folder on drive Q:.
  m_tree.file("share/Quenvale/veldrin.ini", "[Edition]\nDatabasesPath=Q:\\Quenvale\\Databases\n");
  static const struct {
    const char* appPath;
    const char* expected;
  } kCases[] = {
      {"C:\\Quenvale", "LOCAL"},
      {"\\\\FileServer\\Quen\\Quenvale", "NETWORK"},  // UNC text
      {"\\\\Elsewhere\\Share\\Quenvale", "NETWORK"},  // UNC text, even when it does not resolve
      {"Q:\\Quenvale", "NETWORK"},                    // a drive on a network mount
      {"q:\\Quenvale", "NETWORK"},
  };
  // The General flag is compared against the font and admin facts alone, which shows that the
  // installation type never adds to it.
  for (const auto& c : kCases) {
    const ProbeFacts facts = probe(c.appPath);
    EXPECT_EQ(facts.installationType, (LabelFact{c.expected, FactColour::kBlue})) << c.appPath;
    // Only the font and the admin rights may flag the first tab here.
    EXPECT_EQ(facts.tabProblem[kGeneralTab],
              facts.fontCheck.corrupt() || facts.adminRights.text == "NO")
        << c.appPath;
  }
}

// The whole C:\windows tree is removed, so the write test finds no system folder.
TEST_F(ProbeTest, SystemFolderMissingIsNoPermission) {
  std::filesystem::remove_all(driveC() / "windows");
  const ProbeFacts facts = probe();
  // A missing folder reads as NO, even though the folder test alone would call it usable.
  EXPECT_EQ(facts.systemPermission, (LabelFact{"NO", FactColour::kRed}));
  EXPECT_TRUE(facts.tabProblem[kGeneralTab]);
  EXPECT_FALSE(facts.host.systemFolderExists);
  // The host path still resolves to where system32 would be, even though nothing exists there.
  EXPECT_EQ(facts.host.systemFolderHost, system32().string());  // where it would be
  // Probing creates no folders.
  EXPECT_FALSE(std::filesystem::exists(driveC() / "windows"));  // nothing made
}

TEST_F(ProbeTest, SystemFolderNotWritableIsNoPermission) {
  // Permission bits do not stop root, so the check would pass wrongly.
  if (::geteuid() == 0) GTEST_SKIP() << "root writes in any folder";
  // 0555 leaves read and execute access but removes write access for everyone.
  ASSERT_EQ(::chmod(system32().c_str(), 0555), 0);
  const ProbeFacts facts = probe();
  ::chmod(system32().c_str(), 0755);
  EXPECT_EQ(facts.systemPermission, (LabelFact{"NO", FactColour::kRed}));
  EXPECT_TRUE(facts.tabProblem[kGeneralTab]);
}

TEST_F(ProbeTest, WithoutAPrefixTheVersionFails) {
  // With no prefix, the machine's version cannot be read and the version label shows Failed.
  m_config.winePrefix.clear();
  EXPECT_EQ(probe().osVersion, "Failed");
}

TEST_F(ProbeTest, InvalidCipherKeyListsNoCourses) {
  // An environment whose settings carry an unusable course cipher key.
  const auto keyed = platform::testing::mappedEnv(m_config, "[veldiag]\ncourse_cipher_key = Abc\n");
  const fileaccess::Installation at = fileaccess::Installation::atAppPath("C:\\Quenvale", *keyed);
  fileaccess::AccessState access(at);
  // No notify callback is passed, so the stages run without notices.
  const ProbeFacts facts = probeEnvironment(at, access);
  EXPECT_TRUE(facts.courses.empty());
  EXPECT_NE(facts.catalogueError, "");
  // A catalogue failure is recorded in catalogueError and stops no other stage.
  EXPECT_EQ(facts.testMakerVersion, "6.2");  // the rest is probed all the same
}

}  // namespace
}  // namespace veldiag::environment
