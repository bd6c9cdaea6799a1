/*
 * Checks how Windows path text maps to host paths and back, on a small tree where C: is one of its
 * folders, Z: is the host root and Q: is a folder that the fed mount table also names as the mount
 * point of a cifs share. Most tests pass many spellings, letter cases, UNC names and refused
 * inputs to resolve, and map host paths back to Windows text. Others make changes through the env
 * and check that its cached folder listings follow them, including changes made on disk behind its
 * back. The file operations are checked for the status codes they give, and the last test builds a
 * configuration from a Wine prefix and settings.
 */
#include "platform/posix/host.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/dos_attributes.h"
#include "platform/testing/test_env.h"
#include "platform/testing/test_folder.h"

namespace veldiag::platform {
namespace {

namespace fs = std::filesystem;

// A small installation tree: C: is <tmp>/drive_c, \\fileserver\quen is mounted on <tmp>/share.
class HostTest : public ::testing::Test {
 protected:
  // The names on disk have mixed case (Users.dbf, Quenvale), so a lookup spelled any other way
  // only works if matching ignores case and gives back the disk's spelling.
  void SetUp() override {
    m_tree.folder("drive_c/Quenvale/Databases/Blank");
    m_tree.file("drive_c/Quenvale/Databases/Users.dbf", "users");
    m_tree.file("drive_c/Quenvale/veldrin.exe", "exe");
    m_tree.folder("share/Quenvale");
    m_tree.file("share/Quenvale/quengame.exe", "exe");
    HostConfig config;
    config.drives['C'] = m_tree.path() / "drive_c";
    // Mapping Z: to the host root makes every host path reachable and gives toWindows a fallback
    // drive for paths that lie under no other drive.
    config.drives['Z'] = "/";
    config.drives['Q'] = m_tree.path() / "share";
    // One line in the /proc/self/mounts layout; its cifs type makes it a network mount, and its
    // mixed-case "FileServer/Quen" is the spelling that later shows up in UNC names built from it.
    config.mounts = MountTable::parse("//FileServer/Quen " + (m_tree.path() / "share").string() +
                                      " cifs rw 0 0\n");
    // With this current folder, ".", a bare "C:" and a rooted "\quenvale" all resolve to the same
    // place.
    config.currentFolder = m_tree.path() / "drive_c" / "Quenvale";
    m_host = testing::mappedEnv(config);
  }

  // Builds the expected host path below the test tree, spelled as it is on disk.
  fs::path under(std::string_view relative) const { return m_tree.path() / relative; }

  testing::TestFolder m_tree;
  std::unique_ptr<PosixEnv> m_host;
};

TEST_F(HostTest, SameFolderUnderManySpellings) {
  const fs::path expected = under("drive_c/Quenvale");
  // Z: is the host root, so the tree's absolute path after "Z:" names the same folder; two of its
  // components are in other case to show case is corrected under Z: too.
  const std::string viaZ = "Z:" + (m_tree.path() / "DRIVE_C" / "quenvale").string();
  static const struct {
    const char* name;
    std::string text;
  } kCases[] = {
      {"as written", R"(C:\Quenvale)"},
      {"upper case, trailing doubled separator", R"(c:\QUENVALE\\)"},
      {"forward slashes", "C:/quenvale/"},
      {"through a dot-dot", R"(C:\Quenvale\Databases\..)"},
      {"dot-dot above the root stays at the root", R"(C:\..\..\QuenVale)"},
      {"relative to the current folder", "."},
      {"drive-relative on the current drive", "C:"},
      {"rooted on the current drive", R"(\quenvale)"},
  };
  // Every spelling must come back as the one host folder with the disk's letter case; the name in
  // the message tells which case failed.
  for (const auto& c : kCases) {
    auto host = m_host->resolve(c.text);
    ASSERT_TRUE(host.isOk()) << c.name << ": " << host.status().toString();
    EXPECT_EQ(*host, expected) << c.name;
  }
  // The tree's host path uses '/', so it is turned into Windows separators, e.g.
  // "Z:/tmp/x/DRIVE_C" becomes "Z:\tmp\x\DRIVE_C".
  std::string zText = viaZ;
  for (char& ch : zText) {
    if (ch == '/') ch = '\\';
  }
  auto host = m_host->resolve(zText);
  ASSERT_TRUE(host.isOk());
  EXPECT_EQ(*host, expected);
}

// Both the folders and the file name are spelled differently from the disk, and each is given back
// in the disk's case.
TEST_F(HostTest, FileWhoseCaseDiffersFromTheText) {
  auto host = m_host->resolve(R"(C:\QUENVALE\DATABASES\users.DBF)");
  ASSERT_TRUE(host.isOk());
  EXPECT_EQ(*host, under("drive_c/Quenvale/Databases/Users.dbf"));
}

// A second file whose name differs from Users.dbf only in case is added, so the folder holds two
// names a case-insensitive match accepts.
TEST_F(HostTest, ExactMatchWinsOverOtherCase) {
  m_tree.file("drive_c/Quenvale/Databases/USERS.DBF", "other");
  static const struct {
    const char* text;
    const char* expected;
  } kCases[] = {
      {R"(C:\Quenvale\Databases\USERS.DBF)", "drive_c/Quenvale/Databases/USERS.DBF"},
      {R"(C:\Quenvale\Databases\Users.dbf)", "drive_c/Quenvale/Databases/Users.dbf"},
      // Neither spelled exactly: the first in folder order (upper-case form, then the name).
      {R"(C:\Quenvale\Databases\users.dbf)", "drive_c/Quenvale/Databases/USERS.DBF"},
  };
  // valueOr({}) gives an empty path on failure, so a refused resolve shows up as a mismatch rather
  // than as an exception.
  for (const auto& c : kCases) EXPECT_EQ(m_host->resolve(c.text).valueOr({}), under(c.expected));
}

// Neither LOGS nor New.DBF exists: the existing parents come back in their disk case, while the
// missing names keep the case of the text as written.
TEST_F(HostTest, NewNamesKeepTheirCaseUnderResolvedParents) {
  static const struct {
    const char* text;
    const char* expected;
  } kCases[] = {
      {R"(C:\QUENVALE\LOGS\debuglog_2024_01_01.txt)",
       "drive_c/Quenvale/LOGS/debuglog_2024_01_01.txt"},
      {R"(c:\quenvale\databases\New.DBF)", "drive_c/Quenvale/Databases/New.DBF"},
  };
  for (const auto& c : kCases) EXPECT_EQ(m_host->resolve(c.text).valueOr({}), under(c.expected));
}

// These names go through the mount table's cifs entry; a null expectation means the resolve must
// fail with kNotFound.
TEST_F(HostTest, UncPathsThroughTheMountTable) {
  static const struct {
    const char* name;
    const char* text;
    const char* expected;  // nullptr: kNotFound
  } kCases[] = {
      {"share root", R"(\\fileserver\quen)", "share"},
      {"file on the share in other case", R"(\\FILESERVER\QUEN\quenvale\QUENGAME.EXE)",
       "share/Quenvale/quengame.exe"},
      {"dot-dot stops at the share", R"(\\fileserver\quen\..\..\Quenvale)", "share/Quenvale"},
      {"unknown share", R"(\\fileserver\other\x)", nullptr},
      {"unknown server", R"(\\elsewhere\quen)", nullptr},
  };
  // "\\fileserver\quen\..\..\Quenvale" lands on share/Quenvale, because dot-dot cannot climb above
  // the share root.
  for (const auto& c : kCases) {
    auto host = m_host->resolve(c.text);
    if (c.expected == nullptr) {
      EXPECT_EQ(host.status().code(), StatusCode::kNotFound) << c.name;
    } else {
      ASSERT_TRUE(host.isOk()) << c.name << ": " << host.status().toString();
      EXPECT_EQ(*host, under(c.expected)) << c.name;
    }
  }
}

// The copied configuration still holds the mount table that maps the same share to share/, so the
// drive_c result shows the configured mapping takes precedence.
TEST_F(HostTest, ConfiguredShareWinsOverTheMountTable) {
  HostConfig config = m_host->hostConfig();
  config.shares =
      parseShareMappings(R"(\\fileserver\quen=)" + under("drive_c").string() + R"(; junk ;\\x=/y)");
  // Only one of the three ';'-separated items survives parsing.
  ASSERT_EQ(config.shares.size(), 1u);
  // A Host built straight from the configuration, not through the fixture's env.
  Host host(config);
  EXPECT_EQ(host.resolve(R"(\\FileServer\Quen\quenvale)").valueOr({}), under("drive_c/Quenvale"));
}

TEST_F(HostTest, RefusedAndUnmappedText) {
  static const struct {
    const char* name;
    std::string text;
    StatusCode expected;
  } kCases[] = {
      {"unmapped drive", R"(R:\x)", StatusCode::kNotFound},
      {"NUL in the text", std::string("C:\\Quen\0vale", 12), StatusCode::kInvalidArgument},
      {"too long", "C:\\" + std::string(40000, 'x'), StatusCode::kInvalidArgument},
      {"wildcard", R"(C:\Quenvale\*.exe)", StatusCode::kInvalidArgument},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(m_host->resolve(c.text).status().code(), c.expected) << c.name;
  }
}

// A host path is shown under the drive that holds it; share/Quenvale lies under both Z: (the host
// root) and Q:, and it comes out under Q:.
TEST_F(HostTest, HostPathsShownAsWindowsText) {
  static const struct {
    const char* name;
    fs::path host;
    std::string expected;
  } kCases[] = {
      {"inside drive C", under("drive_c/Quenvale/Databases"), R"(C:\Quenvale\Databases)"},
      {"drive root", under("drive_c"), R"(C:\)"},
      {"trailing separator", under("drive_c/Quenvale/"), R"(C:\Quenvale)"},
      {"outside every other drive", "/srv/q", R"(Z:\srv\q)"},
      {"host root", "/", R"(Z:\)"},
      {"the share's own drive", under("share/Quenvale"), R"(Q:\Quenvale)"},
  };
  for (const auto& c : kCases) EXPECT_EQ(m_host->toWindows(c.host), c.expected) << c.name;

  // Without Z: and Q:, a path under the cifs mount point is shown by its UNC name, and a path
  // under no drive and no network mount gives "".
  HostConfig noZ = m_host->hostConfig();
  noZ.drives.erase('Z');
  noZ.drives.erase('Q');
  Host host(noZ);
  EXPECT_EQ(host.toWindows(under("share/Quenvale")), R"(\\FileServer\Quen\Quenvale)");
  EXPECT_EQ(host.toWindows("/srv/q"), "");
}

// Q: maps to the cifs mount point, so its network name is the mount's UNC form whatever the
// letter's case; a local drive, an unmapped letter and text that is no drive all give "".
TEST_F(HostTest, NetworkNameAndCurrentFolderOfDrives) {
  EXPECT_EQ(m_host->networkNameOfDrive("Q:"), R"(\\FileServer\Quen)");
  EXPECT_EQ(m_host->networkNameOfDrive("q:"), R"(\\FileServer\Quen)");
  EXPECT_EQ(m_host->networkNameOfDrive("C:"), "");
  EXPECT_EQ(m_host->networkNameOfDrive("R:"), "");
  EXPECT_EQ(m_host->networkNameOfDrive("\\\\"), "");
  // C: is the current drive, so it reports the current folder; another mapped drive reports its
  // root, an unmapped one "".
  EXPECT_EQ(m_host->currentDirectoryOfDrive('c'), R"(C:\Quenvale)");
  EXPECT_EQ(m_host->currentDirectoryOfDrive('Q'), R"(Q:\)");
  EXPECT_EQ(m_host->currentDirectoryOfDrive('R'), "");
}

// Both a folder inside C: and the host root, which has only the Z: form, come back with a trailing
// backslash.
TEST_F(HostTest, TempFolderEndsInBackslash) {
  HostConfig config = m_host->hostConfig();
  config.tempFolder = under("drive_c/Quenvale");
  Host host(config);
  EXPECT_EQ(host.tempFolder(), R"(C:\Quenvale\)");
  config.tempFolder = "/";
  EXPECT_EQ(Host(config).tempFolder(), R"(Z:\)");
}

// Runs change, then puts the folder's modification time back, as when the change falls in the
// same clock tick as the listing the cache holds: only the cache's own bookkeeping can notice it.
template <typename Change>
void inSameClockTick(const fs::path& folder, Change change) {
  // The folder's access and modification times are saved before the change and written back after
  // it, so the folder looks unchanged to anything that compares its times.
  struct stat before;
  ASSERT_EQ(::stat(folder.c_str(), &before), 0);
  change();
  timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, folder.c_str(), times, 0), 0);
}

// warm() fills the listing cache of Databases before each change; since inSameClockTick hides the
// change from the folder's times, each later lookup is right only if the env itself drops the
// stale listing.
TEST_F(HostTest, CacheFollowsOurOwnChanges) {
  const fs::path databases = under("drive_c/Quenvale/Databases");
  const std::string folder = R"(C:\Quenvale\Databases\)";
  auto warm = [&] { ASSERT_TRUE(m_host->resolve(R"(C:\QUENVALE\DATABASES\USERS.DBF)").isOk()); };

  // Create, then find it in another case at once.
  warm();
  inSameClockTick(databases, [&] {
    auto file = m_host->openFile(folder + "Fresh.dbf", OpenMode::kReplace);
    ASSERT_TRUE(file.isOk()) << file.status().toString();
    ASSERT_TRUE(file->write("x").isOk());
    ASSERT_TRUE(file->close().isOk());
  });
  // The file was made as Fresh.dbf, so an upper-case lookup must find that spelling straight away.
  EXPECT_EQ(m_host->resolve(folder + "FRESH.DBF").valueOr({}), databases / "Fresh.dbf");

  // Rename: the new name is found in any case, the old one resolves as a new file.
  warm();
  inSameClockTick(databases, [&] {
    ASSERT_TRUE(m_host->rename(folder + "fresh.dbf", folder + "Renamed.dbf").isOk());
  });
  EXPECT_EQ(m_host->resolve(folder + "RENAMED.DBF").valueOr({}), databases / "Renamed.dbf");
  // The old name no longer exists, so it resolves as a new file and keeps the case written in the
  // text.
  EXPECT_EQ(m_host->resolve(folder + "FRESH.DBF").valueOr({}), databases / "FRESH.DBF");

  // Remove: the name resolves as a new one again.
  warm();
  inSameClockTick(databases,
                  [&] { ASSERT_TRUE(m_host->removeFile(folder + "RENAMED.dbf").isOk()); });
  EXPECT_FALSE(fs::exists(databases / "Renamed.dbf"));
  // After the removal, RENAMED.DBF is treated as a name to be created and keeps the text's case.
  EXPECT_EQ(m_host->resolve(folder + "RENAMED.DBF").valueOr({}), databases / "RENAMED.DBF");

  // Folders: create one, then reach a file below it in another case.
  warm();
  inSameClockTick(databases, [&] { ASSERT_TRUE(m_host->createFolder(folder + "Archive").isOk()); });
  // This file is made on disk directly; Archive had never been listed, so its listing is read
  // fresh and old.dbf is found.
  m_tree.file("drive_c/Quenvale/Databases/Archive/old.dbf");
  EXPECT_EQ(m_host->resolve(folder + "ARCHIVE\\OLD.DBF").valueOr({}),
            databases / "Archive/old.dbf");
}

// Here the rename is left with the folder times it sets, unlike in inSameClockTick.
TEST_F(HostTest, CacheNoticesChangesByOthers) {
  ASSERT_TRUE(m_host->resolve(R"(C:\QUENVALE\DATABASES\USERS.DBF)").isOk());
  // Another program renames the file behind our back.
  fs::rename(under("drive_c/Quenvale/Databases/Users.dbf"),
             under("drive_c/Quenvale/Databases/uSERS.dbf"));
  EXPECT_EQ(m_host->resolve(R"(C:\QUENVALE\DATABASES\USERS.DBF)").valueOr({}),
            under("drive_c/Quenvale/Databases/uSERS.dbf"));
}

// Mode 0444 makes the file read-only: removing it and opening it to append are refused while
// reading is allowed, and setNormal lifts the restriction.
TEST_F(HostTest, RemovingARefusesReadOnlyFilesAndFolders) {
  auto locked = m_tree.file("drive_c/Quenvale/locked.dat");
  ::chmod(locked.c_str(), 0444);
  EXPECT_EQ(m_host->removeFile(R"(C:\Quenvale\LOCKED.DAT)").code(), StatusCode::kAccessDenied);
  EXPECT_EQ(m_host->openFile(R"(C:\Quenvale\LOCKED.DAT)", OpenMode::kAppend).status().code(),
            StatusCode::kAccessDenied);
  EXPECT_TRUE(m_host->openFile(R"(C:\Quenvale\LOCKED.DAT)", OpenMode::kRead).isOk());
  ASSERT_TRUE(m_host->setNormal(R"(C:\Quenvale\LOCKED.DAT)").isOk());
  EXPECT_TRUE(m_host->removeFile(R"(C:\Quenvale\LOCKED.DAT)").isOk());
  // A folder given to removeFile is refused with kAccessDenied, while a missing name gives
  // kNotFound.
  EXPECT_EQ(m_host->removeFile(R"(C:\Quenvale\Databases)").code(), StatusCode::kAccessDenied);
  EXPECT_EQ(m_host->removeFile(R"(C:\Quenvale\missing.dat)").code(), StatusCode::kNotFound);
}

// A missing parent and an unmapped drive give kNotFound; an existing folder, even spelled in other
// case, gives kIoError.
TEST_F(HostTest, CreateFolderReportsPathNotFound) {
  EXPECT_EQ(m_host->createFolder(R"(C:\Quenvale\a\b)").code(), StatusCode::kNotFound);
  EXPECT_EQ(m_host->createFolder(R"(R:\x)").code(), StatusCode::kNotFound);
  EXPECT_EQ(m_host->createFolder(R"(C:\quenvale\databases)").code(), StatusCode::kIoError);
  EXPECT_TRUE(m_host->createFolder(R"(C:\quenvale\NewOne)").isOk());
  EXPECT_TRUE(fs::is_directory(under("drive_c/Quenvale/NewOne")));
}

// Renaming onto another existing file fails, while a rename that changes only the case of the same
// name goes ahead.
TEST_F(HostTest, RenameRefusesAnExistingTargetButAllowsACaseChange) {
  EXPECT_EQ(
      m_host->rename(R"(C:\Quenvale\veldrin.exe)", R"(C:\Quenvale\Databases\users.dbf)").code(),
      StatusCode::kIoError);
  EXPECT_TRUE(m_host->rename(R"(C:\Quenvale\veldrin.exe)", R"(C:\Quenvale\VELDRIN.EXE)").isOk());
  EXPECT_TRUE(fs::exists(under("drive_c/Quenvale/VELDRIN.EXE")));
}

// The source's modification time is set to 1000000000 seconds after the epoch, so the copy can be
// shown to keep it; the length of 3 is that of the text "exe".
TEST_F(HostTest, CopyKeepsContentsAndTime) {
  auto source = under("drive_c/Quenvale/veldrin.exe");
  timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, source.c_str(), old, 0), 0);
  ASSERT_TRUE(m_host->copyFile(R"(C:\QUENVALE\VELDRIN.EXE)", R"(C:\Quenvale\copy.exe)").isOk());
  EXPECT_EQ(m_tree.read("drive_c/Quenvale/copy.exe"), "exe");
  auto facts = m_host->facts(R"(C:\Quenvale\COPY.EXE)");
  ASSERT_TRUE(facts.isOk());
  EXPECT_EQ(facts->length, 3u);
  EXPECT_EQ(std::chrono::system_clock::to_time_t(facts->modified), 1000000000);
  EXPECT_EQ(m_host->copyFile(R"(C:\Quenvale\missing)", R"(C:\Quenvale\x)").code(),
            StatusCode::kNotFound);
}

// The dosdevices links give the drives: "c:" points to ../drive_c relative to dosdevices, that is
// prefix/drive_c; "z:" points to the host root; "c::" is not a drive letter and leaves C:
// untouched.
TEST(HostConfigTest, DrivesFromWinePrefixAndSettings) {
  testing::TestFolder tree;
  tree.folder("prefix/drive_c");
  tree.folder("elsewhere");
  fs::create_directories(tree.path() / "prefix/dosdevices");
  fs::create_directory_symlink("../drive_c", tree.path() / "prefix/dosdevices/c:");
  fs::create_directory_symlink("/", tree.path() / "prefix/dosdevices/z:");
  fs::create_directory_symlink("/dev/null", tree.path() / "prefix/dosdevices/c::");
  ::setenv("WINEPREFIX", (tree.path() / "prefix").c_str(), 1);
  // drive_d adds a drive, the empty drive_z removes Z:, and unc_map adds one share; the lookup
  // passed as the second argument finds nothing for any key.
  Settings settings("[veldiag]\ndrive_d = " + (tree.path() / "elsewhere").string() +
                        "\ndrive_z =\nunc_map = \\\\srv\\q=/mnt/q\n",
                    [](const std::string&) { return std::nullopt; });
  HostConfig config = HostConfig::fromEnvironment(settings);
  ::unsetenv("WINEPREFIX");
  EXPECT_EQ(config.drives.at('C'), tree.path() / "prefix/drive_c");
  EXPECT_EQ(config.drives.at('D'), tree.path() / "elsewhere");
  EXPECT_FALSE(config.drives.contains('Z'));  // an empty setting removes the drive
  ASSERT_EQ(config.shares.size(), 1u);
  EXPECT_EQ(config.shares[0].hostFolder, "/mnt/q");
}

}  // namespace
}  // namespace veldiag::platform
