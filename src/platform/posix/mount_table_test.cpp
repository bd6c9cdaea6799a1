/*
 * Checks the mount table against a fixed sample holding a local root, proc, a cifs share, an smb3
 * share with an escaped blank, an nfs export, a local tmpfs mounted inside the cifs share, and two
 * lines too short to parse. The tests cover field parsing and unescaping, share lookup by UNC
 * components, finding the network mount that holds a host path, and the UNC name derived from
 * mount sources.
 */
#include "platform/posix/mount_table.h"

#include <gtest/gtest.h>

namespace veldiag::platform {
namespace {

// Eight lines in all: "garbage" and the empty last line have fewer than three fields and are
// skipped, which leaves six entries.
const char* kMounts =
    "/dev/vda / ext4 rw,relatime 0 0\n"
    "proc /proc proc rw 0 0\n"
    "//fileserver/Quenvale /mnt/quen cifs rw,vers=3.0 0 0\n"
    "//nas/Public\\040Share /mnt/public\\040share smb3 rw 0 0\n"
    "nfshost:/exports/school /srv/school nfs4 rw 0 0\n"
    "tmpfs /mnt/quen/tmp tmpfs rw 0 0\n"
    "garbage\n"
    "\n";

TEST(MountTableTest, ParsesFieldsAndEscapes) {
  MountTable table = MountTable::parse(kMounts);
  ASSERT_EQ(table.entries().size(), 6u);
  // "\040" has become a blank in both the source and the mount point.
  EXPECT_EQ(table.entries()[3].source, "//nas/Public Share");
  EXPECT_EQ(table.entries()[3].mountPoint, "/mnt/public share");
  EXPECT_EQ(table.entries()[3].fsType, "smb3");
}

TEST(MountTableTest, FindsSharesWithoutRegardToCase) {
  MountTable table = MountTable::parse(kMounts);
  static const struct {
    const char* name;
    std::vector<std::string> unc;
    const char* mountPoint;  // nullptr: none
    size_t matched;
  } kCases[] = {
      {"cifs share", {"FILESERVER", "quenvale", "Databases"}, "/mnt/quen", 2},
      {"share with a blank", {"nas", "public share"}, "/mnt/public share", 2},
      {"nfs export as server and folders", {"nfshost", "exports", "school", "x"}, "/srv/school", 3},
      {"nfs export cut short", {"nfshost", "exports"}, nullptr, 0},
      {"unknown server", {"other", "Quenvale"}, nullptr, 0},
  };
  for (const auto& c : kCases) {
    // Starting at 99 shows that findShare sets the count itself instead of building on the
    // caller's value.
    size_t matched = 99;
    const MountEntry* found = table.findShare(c.unc, matched);
    if (c.mountPoint == nullptr) {
      EXPECT_EQ(found, nullptr) << c.name;
    } else {
      ASSERT_NE(found, nullptr) << c.name;
      EXPECT_EQ(found->mountPoint, c.mountPoint) << c.name;
      EXPECT_EQ(matched, c.matched) << c.name;
    }
  }
}

TEST(MountTableTest, NetworkMountOfHostPath) {
  MountTable table = MountTable::parse(kMounts);
  static const struct {
    const char* path;
    const char* source;  // nullptr: local
  } kCases[] = {
      {"/mnt/quen/Databases/users.dbf", "//fileserver/Quenvale"},
      {"/mnt/quen", "//fileserver/Quenvale"},
      {"/mnt/quenvale", nullptr},    // a name that only begins like the mount point
      {"/mnt/quen/tmp/x", nullptr},  // a local mount over part of the share
      {"/srv/school/a", "nfshost:/exports/school"},
      {"/home/user", nullptr},
  };
  for (const auto& c : kCases) {
    const MountEntry* found = table.networkMountOf(c.path);
    if (c.source == nullptr) {
      EXPECT_EQ(found, nullptr) << c.path;
    } else {
      ASSERT_NE(found, nullptr) << c.path;
      EXPECT_EQ(found->source, c.source) << c.path;
    }
  }
}

TEST(MountTableTest, UncNameOfSource) {
  EXPECT_EQ(uncNameOfSource("//server/share"), R"(\\server\share)");
  EXPECT_EQ(uncNameOfSource(R"(\\server\share\sub)"), R"(\\server\share\sub)");
  EXPECT_EQ(uncNameOfSource("host:/exports/data"), R"(\\host\exports\data)");
  EXPECT_EQ(uncNameOfSource("host:/"), "");
  EXPECT_EQ(uncNameOfSource("/dev/sda1"), "");
}

}  // namespace
}  // namespace veldiag::platform
