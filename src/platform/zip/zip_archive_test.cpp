#include "platform/zip/zip_archive.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <filesystem>
#include <string>

#include "base/text.h"
#include "platform/fault_env.h"
#include "platform/hashing/sha256.h"
#include "platform/testing/command_output.h"
#include "platform/testing/test_env.h"
#include "platform/testing/test_folder.h"

namespace veldiag::platform {
namespace {

namespace fs = std::filesystem;
using testing::commandOutput;
using testing::readBytes;
using testing::TestFolder;

// Python's zipfile lists each member (name, size, CRC check, date) and prints its bytes in hex.
std::string pythonListing(const fs::path& zip) {
  return commandOutput(
      "python3 -c \"import sys, zipfile\n"
      "z = zipfile.ZipFile(sys.argv[1])\n"
      "assert z.testzip() is None\n"
      "for i in z.infolist():\n"
      "  print(i.filename, i.file_size, i.compress_type, '%04d-%02d-%02d %02d:%02d' % "
      "i.date_time[:5], z.read(i).hex())\" " +
      zip.string());
}

// The archive read back by two independent readers: Debian's unzip and Python's zipfile.
TEST(ZipArchiveTest, IndependentReadersGetTheFilesBack) {
  TestFolder tree;
  std::string big;
  for (int i = 0; i < 20000; ++i) big += "line " + std::to_string(i) + "\r\n";
  const std::string binary("\0\x01\xFF\r\n,\"", 7);
  fs::path a = tree.file("work/general.txt", "Quenvale Diagnostic Information\r\n");
  fs::path b = tree.file("work/debuglog_2026_12_01.txt", big);
  fs::path c = tree.file("work/with blank.csv", binary);
  // Zip times are local times with two-second steps.
  struct tm local = {};
  local.tm_year = 2026 - 1900;
  local.tm_mon = 11;
  local.tm_mday = 1;
  local.tm_hour = 9;
  local.tm_min = 30;
  local.tm_isdst = -1;
  const time_t stamp = ::mktime(&local);
  struct utimbuf times = {stamp, stamp};
  ASSERT_EQ(::utime(b.c_str(), &times), 0);

  fs::path zip = tree / "out" / "DiagnosticInfo.zip";
  fs::create_directories(zip.parent_path());
  Status written =
      writeZipArchive(testing::systemEnv(), zip,
                      {{a, "general.txt"}, {b, "debuglog_2026_12_01.txt"}, {c, "with blank.csv"}});
  ASSERT_TRUE(written.isOk()) << written.message();

  std::string tested = commandOutput("unzip -t " + zip.string());
  EXPECT_NE(tested.find("No errors detected"), std::string::npos) << tested;

  std::string listing = pythonListing(zip);
  ASSERT_FALSE(listing.empty()) << "python3 is needed";
  // Deflated (8), names without folders, the bytes as they were.
  EXPECT_NE(listing.find("general.txt 33 8 "), std::string::npos) << listing;
  EXPECT_NE(listing.find(lowerHex("Quenvale Diagnostic Information\r\n")), std::string::npos);
  EXPECT_NE(listing.find("debuglog_2026_12_01.txt " + std::to_string(big.size()) +
                         " 8 2026-12-01 09:30 " + lowerHex(big)),
            std::string::npos);
  EXPECT_NE(listing.find("with blank.csv 7 8 "), std::string::npos) << listing;
  EXPECT_NE(listing.find(lowerHex(binary)), std::string::npos);
  EXPECT_LT(fs::file_size(zip), big.size() / 3) << "deflated";
  EXPECT_EQ(fs::status(zip).permissions() & fs::perms::others_write, fs::perms::none);
  // Nothing but the archive is left in its folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(zip.parent_path()), fs::directory_iterator()), 1);
}

// A failed build, at any step (a source read, a source open, the rename into place), leaves the
// earlier archive as it was and no temporary file beside it; no items writes nothing.
TEST(ZipArchiveTest, AFailedBuildLeavesTheEarlierArchive) {
  TestFolder tree;
  fs::path a = tree.file("work/a.txt", std::string(100000, 'a'));
  fs::path b = tree.file("work/b.txt", "bbb");
  fs::path zip = tree / "out" / "DiagnosticInfo.zip";
  fs::create_directories(zip.parent_path());
  ASSERT_TRUE(writeZipArchive(testing::systemEnv(), zip, {{b, "b.txt"}}).isOk());
  const std::string earlier = readBytes(zip);

  static const struct {
    const char* name;
    FaultPoint point;
    int nth;
  } kFaults[] = {
      {"second read of a source", FaultPoint::kRead, 2},
      {"open of the second source", FaultPoint::kOpen, 3},
      {"rename into place", FaultPoint::kRename, 1},
  };
  for (const auto& fault : kFaults) {
    SCOPED_TRACE(fault.name);
    {
      FaultEnv failing(testing::systemEnv());
      failing.failAt(fault.point, fault.nth, EIO);
      Status s = writeZipArchive(failing, zip, {{a, "a.txt"}, {b, "b.txt"}});
      EXPECT_FALSE(s.isOk());
      EXPECT_GE(failing.failed(), 1);
    }
    EXPECT_EQ(readBytes(zip), earlier);
    EXPECT_EQ(std::distance(fs::directory_iterator(zip.parent_path()), fs::directory_iterator()),
              1);
  }
  EXPECT_EQ(writeZipArchive(testing::systemEnv(), zip, {}).code(), StatusCode::kInvalidArgument);
  EXPECT_EQ(readBytes(zip), earlier);
  EXPECT_EQ(
      writeZipArchive(testing::systemEnv(), zip, {{tree / "work" / "gone.txt", "gone.txt"}}).code(),
      StatusCode::kNotFound);
  EXPECT_EQ(readBytes(zip), earlier);

  // The next whole build replaces the archive: only the new items are in it.
  ASSERT_TRUE(writeZipArchive(testing::systemEnv(), zip, {{a, "a.txt"}}).isOk());
  std::string listing = pythonListing(zip);
  EXPECT_NE(listing.find("a.txt 100000 8"), std::string::npos) << listing;
  EXPECT_EQ(listing.find("b.txt"), std::string::npos) << listing;
}

TEST(Sha256Test, MatchesTheSystemTool) {
  TestFolder tree;
  static const struct {
    const char* name;
    std::string bytes;
  } kCases[] = {
      {"empty", ""},
      {"abc", "abc"},
      {"longer than one read", std::string(200000, '\x5A')},
  };
  for (const auto& c : kCases) {
    fs::path file = tree.file(c.name, c.bytes);
    auto digest = sha256OfFile(testing::systemEnv(), file);
    ASSERT_TRUE(digest.isOk()) << c.name;
    std::string tool = commandOutput("sha256sum '" + file.string() + "'");
    EXPECT_EQ(tool.substr(0, 64), *digest) << c.name;
  }
  // The same digests from pieces of any size, as a copy hashes what it writes.
  for (const auto& c : kCases) {
    for (size_t piece : {size_t(1), size_t(7), size_t(65536)}) {
      Sha256 hash;
      for (size_t at = 0; at < c.bytes.size(); at += piece) {
        hash.update(std::string_view(c.bytes).substr(at, piece));
      }
      auto pieces = hash.finish();
      ASSERT_TRUE(pieces.isOk());
      EXPECT_EQ(*pieces, *sha256OfFile(testing::systemEnv(), tree / c.name)) << c.name << piece;
    }
  }
  EXPECT_EQ(*sha256OfFile(testing::systemEnv(), tree.file("x", "abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sha256OfFile(testing::systemEnv(), tree / "missing").status().code(),
            StatusCode::kNotFound);
}

}  // namespace
}  // namespace veldiag::platform
