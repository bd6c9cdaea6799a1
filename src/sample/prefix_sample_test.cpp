// The sample machine: a tree shaped as a Wine prefix whose drives, installation, system files,
// font, shortcuts and registry are where a real prefix keeps them, read back through the readers
// the probe uses (the host's drive map, the PE export reader, the registry reader, the course
// catalogue).
#include "sample/prefix_sample.h"

#include <gtest/gtest.h>

#include <map>

#include "base/text.h"
#include "courses/catalogue.h"
#include "courses/marked_text.h"
#include "environment/pe_exports.h"
#include "fileaccess/access_state.h"
#include "fileaccess/installation.h"
#include "platform/posix/host.h"
#include "platform/posix/registry_text.h"
#include "platform/testing/test_env.h"
#include "platform/testing/test_folder.h"
#include "sample/shell_link_writer.h"
#include "sample/truetype_writer.h"

namespace veldiag::sample {
namespace {

namespace fs = std::filesystem;
using platform::testing::readBytes;
using std::chrono::year;

// The fixed rows, seed and date make two writes with the same damage flag byte-identical. The
// cipher key comes from the test environment's settings, which the catalogue test reuses to
// decipher the courses. A course count of 0 leaves the choice of areas to the seed.
PrefixSampleOptions prefixOptions(const fs::path& folder, bool damage, size_t courses = 0) {
  PrefixSampleOptions o;
  o.prefixFolder = folder;
  o.installation.rows = 40;
  o.installation.seed = 3;
  o.installation.courseCount = courses;
  o.installation.today = year(2026) / 12 / 12;
  o.installation.cipherKey = courses::courseCipherKey(platform::testing::systemEnv().settings());
  o.damage = damage;
  return o;
}

// A failed write is recorded as a test failure and yields an empty report, so later expectations
// fail on content instead of dereferencing a failed Result.
PrefixSampleReport write(const PrefixSampleOptions& o) {
  auto report = writePrefixSample(platform::testing::systemEnv(), o);
  EXPECT_TRUE(report.isOk()) << report.status().message();
  return report.isOk() ? std::move(*report) : PrefixSampleReport{};
}

// Every file below root (links not followed) with its bytes, or its link target.
std::map<std::string, std::string> treeOf(const fs::path& root) {
  // Keys are paths relative to root with forward slashes. Links map to "-> target" and recursion
  // below them is disabled, so the z: link to / never brings the host's root into the map.
  std::map<std::string, std::string> tree;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    const std::string name = fs::relative(it->path(), root).generic_string();
    if (it->is_symlink()) {
      tree[name] = "-> " + fs::read_symlink(it->path()).string();
      it.disable_recursion_pending();
    } else if (it->is_regular_file()) {
      tree[name] = readBytes(it->path());
    }
  }
  return tree;
}

std::string bytesOf(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

class PrefixSampleTest : public ::testing::Test {
 protected:
  // One plain prefix is written for the whole suite in a memory-backed folder; tests that need
  // other options write their own folders beside "plain".
  static void SetUpTestSuite() {
    s_folder = new platform::testing::TestFolder(platform::testing::TestFolder::Backing::kMemory);
    s_report = new PrefixSampleReport(write(prefixOptions(s_folder->path() / "plain", false)));
  }
  static void TearDownTestSuite() {
    delete s_report;
    delete s_folder;
  }
  static fs::path root() { return s_folder->path() / "plain"; }

  static inline platform::testing::TestFolder* s_folder = nullptr;
  static inline PrefixSampleReport* s_report = nullptr;
};

TEST_F(PrefixSampleTest, DrivesLinkAsWinesDo) {
  EXPECT_EQ(fs::read_symlink(root() / "dosdevices" / "c:"), "../drive_c");
  EXPECT_EQ(fs::read_symlink(root() / "dosdevices" / "z:"), "/");
  // Through the drive link, the installation is at C:\Quenvale, its veldrin.ini naming its
  // databases there.
  platform::HostConfig config;
  // Drive C maps to the link itself, not to drive_c, so resolving a path through it follows the
  // relative link target.
  config.drives['C'] = root() / "dosdevices" / "c:";
  auto env = platform::testing::mappedEnv(config);
  auto exe = env->resolve("C:\\Quenvale\\veldrin.exe");
  ASSERT_TRUE(exe.isOk());
  EXPECT_TRUE(fs::is_regular_file(*exe));
  EXPECT_NE(readBytes(root() / "drive_c/Quenvale/veldrin.ini")
                .find("DatabasesPath=C:\\Quenvale\\Databases\r\n"),
            std::string::npos);
  // The plain sample must have nothing that damage adds.
  EXPECT_FALSE(s_report->secondInstallation.has_value());
  EXPECT_FALSE(fs::exists(root() / "drive_c/Program Files"));
}

TEST_F(PrefixSampleTest, SystemFilesAreWhatTheirPlanSays) {
  const auto& plan = prefixSystemFiles();
  // 25 components plus 34 other files.
  ASSERT_EQ(plan.size(), 59u);
  EXPECT_EQ(std::count_if(plan.begin(), plan.end(), [](auto& f) { return f.component; }), 25);
  size_t written = 0;
  std::map<SystemFileKind, int> kinds;
  for (size_t i = 0; i < plan.size(); ++i) {
    SCOPED_TRACE(plan[i].name);
    EXPECT_EQ(plan[i].component, i < 25);
    ++kinds[plan[i].kind];
    const fs::path file = root() / "drive_c/windows/system32" / toLower(plan[i].name);
    if (plan[i].kind == SystemFileKind::kMissing) {
      EXPECT_FALSE(fs::exists(file));
      continue;
    }
    ++written;
    ASSERT_TRUE(fs::is_regular_file(file));
    // Only the kEmpty file has zero bytes; every other written file has content.
    EXPECT_EQ(fs::file_size(file) == 0, plan[i].kind == SystemFileKind::kEmpty);
    // The export reader must succeed on every written file, including the empty one and the type
    // library, and find DllRegisterServer exactly in the kRegistering files.
    auto registers =
        environment::exportsName(platform::testing::systemEnv(), file, "DllRegisterServer");
    ASSERT_TRUE(registers.isOk()) << registers.status().message();
    EXPECT_EQ(*registers, plan[i].kind == SystemFileKind::kRegistering);
  }
  EXPECT_EQ(written, s_report->systemFilesWritten);
  // Some of each, the missing ones in both lists.
  EXPECT_GE(kinds[SystemFileKind::kRegistering], 10);
  EXPECT_GE(kinds[SystemFileKind::kNotRegistering] + kinds[SystemFileKind::kNoExports], 2);
  EXPECT_EQ(kinds[SystemFileKind::kEmpty], 1);
  EXPECT_TRUE(std::any_of(plan.begin(), plan.begin() + 25,
                          [](auto& f) { return f.kind == SystemFileKind::kMissing; }));
  EXPECT_TRUE(std::any_of(plan.begin() + 25, plan.end(),
                          [](auto& f) { return f.kind == SystemFileKind::kMissing; }));
}

TEST_F(PrefixSampleTest, RegistryNamesWindowsXp) {
  auto system = platform::RegistryText::read(platform::testing::systemEnv(), root() / "system.reg");
  ASSERT_TRUE(system.isOk()) << system.status().message();
  const char* kNt = "Software\\Microsoft\\Windows NT\\CurrentVersion";
  EXPECT_EQ(system->stringValue(kNt, "CurrentVersion"), "5.1");
  EXPECT_EQ(system->stringValue(kNt, "CurrentBuildNumber"), "2600");
  EXPECT_EQ(
      system->stringValue("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders",
                          "Common Desktop"),
      "C:\\users\\Public\\Desktop");
  EXPECT_EQ(system->dwordValue("System\\CurrentControlSet\\Control\\Windows", "CSDVersion"),
            0x300u);
  EXPECT_EQ(readBytes(root() / "system.reg").rfind("WINE REGISTRY Version 2\n", 0), 0u);
  auto user = platform::RegistryText::read(platform::testing::systemEnv(), root() / "user.reg");
  ASSERT_TRUE(user.isOk());
  EXPECT_EQ(user->stringValue("Software\\Wine", "Version"), "winxp");
}

TEST_F(PrefixSampleTest, FontAndShortcutComeFromTheirWriters) {
  EXPECT_EQ(readBytes(root() / kPrefixFontFile), bytesOf(trueTypeFont({.family = "Quenvale"})));
  EXPECT_EQ(readBytes(root() / kPrefixShortcut),
            bytesOf(shellLink({.target = "C:\\Quenvale\\veldrin.exe"})));
  EXPECT_FALSE(fs::exists(root() / kPrefixBrokenShortcut));
}

TEST_F(PrefixSampleTest, DamageAddsAWideFontASecondInstallationAndABrokenShortcut) {
  const fs::path damaged = s_folder->path() / "damaged";
  // Written beside the plain prefix so the shared one stays undamaged.
  const PrefixSampleReport report = write(prefixOptions(damaged, true));
  TrueTypeFontDesign wide;
  wide.advanceOfT = kDamagedAdvanceOfT;
  // 12 pt at 20 twips a point: the "T" is at least 1000 twips wide.
  EXPECT_GE(double(wide.advanceOfT) / wide.unitsPerEm * 12 * 20, 1000.0);
  EXPECT_EQ(readBytes(damaged / kPrefixFontFile), bytesOf(trueTypeFont(wide)));
  ASSERT_TRUE(report.secondInstallation.has_value());
  EXPECT_TRUE(fs::is_regular_file(damaged / "drive_c/Program Files/Quenvale/veldrin.exe"));
  EXPECT_NE(readBytes(damaged / "drive_c/Program Files/Quenvale/veldrin.ini")
                .find("DatabasesPath=C:\\Program Files\\Quenvale\\Databases\r\n"),
            std::string::npos);
  // The broken shortcut is the start of a whole one, cut inside what follows the header.
  const std::string whole =
      bytesOf(shellLink({.target = "C:\\Program Files\\Quenvale\\veldrin.exe"}));
  const std::string cut = readBytes(damaged / kPrefixBrokenShortcut);
  // The cut file must be a prefix of the whole shortcut's bytes for the same target.
  EXPECT_EQ(whole.substr(0, cut.size()), cut);
  // This follows the writer's guard: only a link longer than its 76-byte header is shortened, and
  // then to strictly between the header and the whole.
  if (whole.size() > 76) {
    EXPECT_GT(cut.size(), 76u);
    EXPECT_LT(cut.size(), whole.size());
  }
  // The tables are not damaged here: the machine is.
  EXPECT_TRUE(report.installation.damage.empty());
}

TEST_F(PrefixSampleTest, SameOptionsGiveTheSameTree) {
  const fs::path again = s_folder->path() / "again";
  write(prefixOptions(again, false));
  // Bytes and link targets must match file by file; the registry stamps come from today in the
  // options, not from the clock.
  EXPECT_EQ(treeOf(again), treeOf(root()));
}

TEST_F(PrefixSampleTest, TwentyCoursesAreListedThroughTheDriveMap) {
  const fs::path folder = s_folder->path() / "twenty";
  const PrefixSampleReport report = write(prefixOptions(folder, false, 20));
  EXPECT_EQ(report.installation.folders.courseFolders.size(), 20u);
  platform::HostConfig config;
  config.drives['C'] = folder / "dosdevices" / "c:";
  // The settings the sample was written with, so the catalogue deciphers its courses.
  platform::PosixEnv env(config, platform::testing::systemEnv().settings());
  // The installation is found through the C: drive map by its Windows application path.
  auto installation = fileaccess::Installation::atAppPath("C:\\Quenvale", env);
  fileaccess::AccessState access(installation);
  auto catalogue = courses::loadCatalogue(access, installation);
  ASSERT_TRUE(catalogue.isOk()) << catalogue.status().message();
  const auto rows = courses::courseListRows(*catalogue);
  ASSERT_EQ(rows.size(), 20u);
  // rfind from position 0 is a prefix test: the first row's location must lie under the brand
  // folder on drive C.
  EXPECT_EQ(rows.front().location.rfind("C:\\Quenvale\\Databases\\Quenvale\\", 0), 0u);

  // One course more than maxSampleCourses must be refused with kInvalidArgument.
  PrefixSampleOptions tooMany =
      prefixOptions(s_folder->path() / "many", false, maxSampleCourses() + 1);
  EXPECT_EQ(writePrefixSample(platform::testing::systemEnv(), tooMany).status().code(),
            StatusCode::kInvalidArgument);
}

TEST_F(PrefixSampleTest, RefusesAFolderThatHoldsAnything) {
  const fs::path busy = s_folder->path() / "busy";
  s_folder->file("busy/keep.txt", "mine");
  auto report = writePrefixSample(platform::testing::systemEnv(), prefixOptions(busy, false));
  EXPECT_EQ(report.status().code(), StatusCode::kInvalidArgument);
  // Only keep.txt remains, so the refusal wrote nothing.
  EXPECT_EQ(treeOf(busy).size(), 1u);
}

}  // namespace
}  // namespace veldiag::sample
