// Discovery and the start sequence over small machines built in the test: a Wine-prefix-shaped
// tree (drive C: its drive_c, the prefix the tree itself) holding installations in the fixed
// folders and shortcuts to others on the three desktops.
#include "startup/start_sequence.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fileaccess/path_routines.h"
#include "platform/posix/posix_env.h"
#include "platform/shell_folders.h"
#include "platform/testing/test_env.h"
#include "platform/testing/test_folder.h"
#include "sample/pe_writer.h"
#include "sample/shell_link_writer.h"

namespace veldiag::startup {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

// The user name that config() exports as USER, and that kUserDesktop's path uses.
constexpr const char* kUser = "tester";

// The desktops as the tree holds them (host paths below the tree).
constexpr const char* kPublicDesktop = "drive_c/users/Public/Desktop";
constexpr const char* kUserDesktop = "drive_c/users/tester/Desktop";
// XDG_DESKTOP_DIR points here; it appears as "H:\Desktop" under special folder 0, because H: maps
// to "home".
constexpr const char* kHostDesktop = "home/Desktop";

class StartSequenceTest : public ::testing::Test {
 protected:
  // config() runs before the Env exists, so the environment variables and folders it sets up are
  // in place when the Env is built.
  StartSequenceTest() : m_env(platform::testing::mappedEnv(config())) {}

  // This relies on m_tree being declared before m_env, so that the tree already exists when the
  // initialiser calls this.
  platform::HostConfig config() {
    ::setenv("USER", kUser, 1);
    ::setenv("XDG_DESKTOP_DIR", (m_tree / kHostDesktop).c_str(), 1);
    m_tree.folder("drive_c");
    m_tree.folder("home");
    platform::HostConfig c;
    c.drives['C'] = m_tree / "drive_c";
    c.drives['H'] = m_tree / "home";
    c.winePrefix = m_tree.path();
    // An empty shortcut target resolves to this folder, as the last case of the first test checks.
    c.currentFolder = m_tree.folder("drive_c/Current");
    return c;
  }

  // An installation below drive_c: the product's executables (PE images, as the sample writes).
  void install(const std::string& folder, bool testMaker = true, bool player = false) {
    m_tree.folder("drive_c/" + folder);
    if (testMaker) {
      ASSERT_TRUE(sample::writePeImage(env(), m_tree / ("drive_c/" + folder + "/veldrin.exe"),
                                       sample::testMakerImageInfo())
                      .isOk());
    }
    // For the other executable, a two-byte file is enough, because discovery tests only whether it
    // exists.
    if (player) m_tree.file("drive_c/" + folder + "/quengame.exe", "MZ");
  }

  // A shortcut in a desktop (a host folder below the tree) to target (Windows text).
  void link(const char* desktop, const std::string& name, const std::string& target) {
    m_tree.folder(desktop);
    // The shortcut bytes point at the Windows text target, so its folder must be installed below
    // drive_c to count.
    std::vector<uint8_t> bytes = sample::shellLink({target, true, "", ""});
    m_tree.file(std::string(desktop) + "/" + name, std::string(bytes.begin(), bytes.end()));
  }

  platform::PosixEnv& env() { return *m_env; }
  // The tree changed behind the Env's back: its cached listings of the tree are dropped.
  void treeChanged() { m_env->host().resolver().forget(m_tree.path(), true); }

  // It must stay above m_env, since the Env's configuration reads the tree's paths.
  platform::testing::TestFolder m_tree;
  std::unique_ptr<platform::PosixEnv> m_env;
};

// Each case rebuilds drive_c and home from nothing, then calls treeChanged() so that the Env's
// cached listings do not carry over.
TEST_F(StartSequenceTest, FixedFoldersThenEachDesktopOnlyWhileNothingIsFound) {
  struct Link {
    const char* desktop;
    const char* target;
  };
  static const struct {
    const char* name;
    // Kind 1 installs only the first executable, kind 2 installs only the other, and 0 installs
    // neither; the folder stays but does not qualify.
    std::vector<std::pair<std::string, int>> installs;  // folder, 1 test maker / 2 player only
    std::vector<Link> links;
    Strings expected;
  } kCases[] = {
      {"nothing anywhere", {}, {}, {}},
      {"the first fixed folder", {{"Quenvale", 1}}, {}, {"C:\\Quenvale"}},
      {"both fixed folders, the player alone qualifies",
       {{"Quenvale", 2}, {"Program Files/Quenvale", 1}},
       {},
       {"C:\\Quenvale", "C:\\Program Files\\Quenvale"}},
      {"a folder without either executable", {{"Program Files/Quenvale", 0}}, {}, {}},
      {"desktops are not looked at when a fixed folder qualifies",
       {{"Quenvale", 1}, {"Apps/Quenvale", 1}},
       {{kPublicDesktop, "C:\\Apps\\Quenvale\\veldrin.exe"}},
       {"C:\\Quenvale"}},
      {"the common desktop's shortcut: upper case with a trailing separator",
       {{"Apps/Quenvale", 1}},
       {{kPublicDesktop, "C:\\Apps\\Quenvale\\veldrin.exe"}},
       {"C:\\APPS\\QUENVALE\\"}},
      {"the user's desktop only when the common one gave nothing",
       {{"Apps/Quenvale", 1}, {"Other/Quenvale", 2}},
       {{kPublicDesktop, "C:\\NotInstalled\\veldrin.exe"},
        {kUserDesktop, "C:\\Other\\Quenvale\\quengame.exe"},
        {kHostDesktop, "C:\\Apps\\Quenvale\\veldrin.exe"}},
       {"C:\\OTHER\\QUENVALE\\"}},
      {"a later desktop is not looked at once one gave a candidate",
       {{"Apps/Quenvale", 1}, {"Other/Quenvale", 1}},
       {{kPublicDesktop, "C:\\Apps\\Quenvale\\veldrin.exe"},
        {kUserDesktop, "C:\\Other\\Quenvale\\veldrin.exe"}},
       {"C:\\APPS\\QUENVALE\\"}},
      {"the host's desktop last",
       {{"Apps/Quenvale", 1}},
       {{kHostDesktop, "C:\\Apps\\Quenvale\\veldrin.exe"}},
       {"C:\\APPS\\QUENVALE\\"}},
      {"two shortcuts to one folder give one candidate",
       {{"Apps/Quenvale", 1}},
       {{kPublicDesktop, "C:\\Apps\\Quenvale\\veldrin.exe"},
        {kPublicDesktop, "c:\\apps\\quenvale\\Veldrin.exe"}},
       {"C:\\APPS\\QUENVALE\\"}},
      {"a shortcut without a path names the current folder",
       {{"Current", 1}},
       {{kPublicDesktop, ""}},
       {"C:\\CURRENT\\"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(m_tree / "drive_c");
    fs::remove_all(m_tree / "home");
    // Recreated for every case, because config() mapped this as the current folder, and the
    // empty-target case needs it.
    m_tree.folder("drive_c/Current");
    treeChanged();
    for (const auto& [folder, kind] : c.installs) install(folder, kind == 1, kind == 2);
    int n = 0;
    for (const Link& l : c.links) link(l.desktop, "link" + std::to_string(n++) + ".lnk", l.target);
    // An empty own folder is skipped, so only the two fixed folders and the desktops can give
    // candidates.
    Discovery found = discoverInstallFolders(env(), "");
    EXPECT_EQ(found.candidates, c.expected);
    EXPECT_TRUE(found.unreadableShortcuts.empty());
    // The empty own folder is still recorded first.
    EXPECT_EQ(found.foldersTried, (Strings{"", "C:\\Quenvale", "C:\\Program Files\\Quenvale"}));
  }
}

// A player-only installation given as the own folder is listed before the first fixed folder.
TEST_F(StartSequenceTest, OwnFolderComesFirstAndEveryTextIsItsOwnCandidate) {
  install("Quenvale");
  install("Tools/Quenvale", false, true);
  // The program started from inside another installation: that one first, then the fixed one.
  EXPECT_EQ(discoverInstallFolders(env(), "C:\\Tools\\Quenvale").candidates,
            (Strings{"C:\\Tools\\Quenvale", "C:\\Quenvale"}));
  // The same folder under two texts is two entries; under the same text, one.
  EXPECT_EQ(discoverInstallFolders(env(), "C:\\QUENVALE").candidates,
            (Strings{"C:\\QUENVALE", "C:\\Quenvale"}));
  // The same text as a fixed folder is listed once, because addIfInstallFolder finds it already
  // present.
  EXPECT_EQ(discoverInstallFolders(env(), "C:\\Quenvale").candidates, (Strings{"C:\\Quenvale"}));
}

TEST_F(StartSequenceTest, AShortcutThatCannotBeReadAddsNothingAndIsNoted) {
  install("Apps/Quenvale");
  // Both the garbage file and the empty file fail to read and are noted, while the good shortcut
  // still gives its candidate.
  m_tree.file(std::string(kPublicDesktop) + "/broken.lnk", "not a shortcut at all");
  m_tree.file(std::string(kPublicDesktop) + "/empty.lnk", "");
  link(kPublicDesktop, "good.lnk", "C:\\Apps\\Quenvale\\veldrin.exe");
  Discovery found = discoverInstallFolders(env(), "");
  EXPECT_EQ(found.candidates, (Strings{"C:\\APPS\\QUENVALE\\"}));
  // The order of the unreadable shortcuts is not fixed, so each path is checked against both
  // names.
  ASSERT_EQ(found.unreadableShortcuts.size(), 2u);
  for (const UnreadableShortcut& bad : found.unreadableShortcuts) {
    EXPECT_TRUE(bad.path == "C:\\users\\Public\\Desktop\\broken.lnk" ||
                bad.path == "C:\\users\\Public\\Desktop\\empty.lnk")
        << bad.path;
    EXPECT_FALSE(bad.reason.empty());
  }
}

TEST_F(StartSequenceTest, ADatabaseFolderBuiltFromAShortcutsFolderIsReachable) {
  install("Apps/Quenvale");
  m_tree.file("drive_c/Apps/Quenvale/Databases/Quenvale/users.dbf");
  link(kUserDesktop, "Quenvale.lnk", "C:\\Apps\\Quenvale\\veldrin.exe");
  Strings found = findInstallFolders(env());
  ASSERT_EQ(found, (Strings{"C:\\APPS\\QUENVALE\\"}));
  fileaccess::Installation installation = fileaccess::Installation::atAppPath(found[0], env());
  // The double separator comes from joining "\Databases" onto a candidate that already ends in
  // "\"; the file check below shows the path still reaches the file.
  EXPECT_EQ(installation.databasesPath, "C:\\APPS\\QUENVALE\\\\Databases");
  EXPECT_TRUE(fileaccess::FileExists(*installation.env,
                                     installation.productDatabasesPath() + "\\users.dbf"));
}

TEST_F(StartSequenceTest, SpecialFoldersAreThePrefixsAndTheHostsDesktops) {
  // Missing folders give "".
  for (int special : {25, 16, 0}) EXPECT_EQ(env().specialFolderPath(special), "") << special;
  m_tree.folder(kPublicDesktop);
  m_tree.folder(kUserDesktop);
  m_tree.folder(kHostDesktop);
  treeChanged();
  EXPECT_EQ(env().specialFolderPath(25), "C:\\users\\Public\\Desktop");
  EXPECT_EQ(env().specialFolderPath(16), "C:\\users\\tester\\Desktop");
  EXPECT_EQ(env().specialFolderPath(0), "H:\\Desktop");
  // A special folder number this host does not map gives "" even though the tree exists.
  EXPECT_EQ(env().specialFolderPath(5), "");  // not one this host knows
  // Without a prefix the prefix's desktops are none.
  platform::HostConfig noPrefix = env().hostConfig();
  // With the prefix cleared, the public and user desktops have no host folder at all.
  noPrefix.winePrefix.clear();
  auto withoutPrefix = platform::testing::mappedEnv(noPrefix);
  EXPECT_TRUE(withoutPrefix->specialFolderHostPath(25).empty());
  EXPECT_TRUE(withoutPrefix->specialFolderHostPath(16).empty());
}

TEST(ProgramFolderTest, IsTheExecutablesFolderThroughTheDrives) {
  const fs::path executable = fs::read_symlink("/proc/self/exe");
  platform::HostConfig config;
  // Mapping E: to the grandparent makes the program folder E: followed by the executable's parent
  // folder name.
  config.drives['E'] = executable.parent_path().parent_path();
  EXPECT_EQ(platform::testing::mappedEnv(config)->programFolder(),
            "E:\\" + executable.parent_path().filename().string());
  config.drives['E'] = executable.parent_path();
  // A drive's root keeps its separator.
  EXPECT_EQ(platform::testing::mappedEnv(config)->programFolder(), "E:\\");
  config.drives.clear();
  // With no drives, the executable is reachable through none of them, so the program folder is "".
  EXPECT_EQ(platform::testing::mappedEnv(config)->programFolder(), "");  // no drive shows it
}

TEST_F(StartSequenceTest, StartUpNotifiesFindsPicksAndProbes) {
  struct Run {
    Strings notices;
    std::optional<Strings> offered;
    StartOutcome outcome;
  };
  // The pick hook records what it was offered and returns choice, or the first candidate when no
  // choice is given.
  auto start = [this](std::optional<std::string> choice) {
    Run run;
    StartHooks hooks;
    hooks.notify = [&](std::string_view text) { run.notices.emplace_back(text); };
    hooks.pick = [&](const Strings& candidates) {
      run.offered = candidates;
      return choice.value_or(candidates.front());
    };
    run.outcome = startUp(env(), hooks);
    return run;
  };

  // The tree is empty at this point, so nothing is found, the picker is never asked, and nothing
  // is probed.
  Run none = start(std::nullopt);
  ASSERT_FALSE(none.notices.empty());
  EXPECT_EQ(none.notices.front(), "Please wait . . .");
  EXPECT_FALSE(none.offered);
  EXPECT_FALSE(none.outcome.installation);
  EXPECT_FALSE(none.outcome.facts);

  install("Program Files/Quenvale");
  Run one = start(std::nullopt);
  // A single candidate bypasses the pick hook, so offered stays empty.
  EXPECT_FALSE(one.offered) << "one candidate is taken without asking";
  ASSERT_TRUE(one.outcome.installation);
  EXPECT_EQ(one.outcome.installation->appPath, "C:\\Program Files\\Quenvale");
  EXPECT_EQ(one.outcome.installation->databasesPath, "C:\\Program Files\\Quenvale\\Databases");
  EXPECT_TRUE(one.outcome.facts);

  // A player-only installation at the first fixed folder makes two candidates, in fixed-folder
  // order.
  install("Quenvale", false, true);
  Run picked = start("C:\\Program Files\\Quenvale");
  EXPECT_EQ(picked.offered, (Strings{"C:\\Quenvale", "C:\\Program Files\\Quenvale"}));
  ASSERT_TRUE(picked.outcome.installation);
  EXPECT_EQ(picked.outcome.installation->appPath, "C:\\Program Files\\Quenvale");
  EXPECT_EQ(picked.outcome.candidates, *picked.offered);

  // An empty pick gives the outcome no installation, even though the picker was asked.
  Run nothingPicked = start("");
  EXPECT_TRUE(nothingPicked.offered);
  EXPECT_FALSE(nothingPicked.outcome.installation);
  EXPECT_FALSE(nothingPicked.outcome.facts);
}

}  // namespace
}  // namespace veldiag::startup
