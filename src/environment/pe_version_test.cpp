/*
 * Checks the PE version reader against images from sample::buildPeImage. The cases cover the
 * intact image, images with one field patched by withLE16 or withLE32 or cut short, every prefix,
 * and every single changed byte. They also cover the text forms and the lookups through a PosixEnv
 * whose drive C: maps to a temporary folder. The offset constants name the fields that the damaged
 * cases patch.
 */
#include "environment/pe_version.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/bytes.h"
#include "platform/posix/posix_env.h"
#include "platform/testing/byte_patch.h"
#include "platform/testing/test_env.h"
#include "platform/testing/test_folder.h"
#include "sample/pe_writer.h"

namespace veldiag::environment {
namespace {

// Where the fields sit in the images of sample::buildPeImage (see its layout comment).
constexpr size_t kPeOffset = 0x80;
// The 4-byte signature comes first, then the COFF fields at offsets 2 and 16, as PeImage::read
// uses them; the optional header starts after the 20-byte COFF header.
constexpr size_t kSectionCount = kPeOffset + 6;
constexpr size_t kOptionalSize = kPeOffset + 20;
constexpr size_t kOptional = kPeOffset + 24;
// This is the PE32 place of the directory count. The directories start at 96, and index 2, the
// resources, sits 16 bytes in.
constexpr size_t kDirectoryCount = kOptional + 92;
constexpr size_t kResourceRvaField = kOptional + 96 + 16;
constexpr size_t kResources = 0x400;
// The first entry follows the 16-byte root directory header; an entry's name comes first and its
// target 4 bytes later.
constexpr size_t kTypeEntry = kResources + 16;
constexpr size_t kNameEntry = kResources + 0x18 + 16;
constexpr size_t kDataEntry = kResources + 0x48;
constexpr size_t kVersionInfo = kResources + 0x58;
// 40 is VersionReader's fixedOffset: the 38-byte header rounded up to a multiple of 4.
constexpr size_t kFixedInfo = kVersionInfo + 40;

std::string image() { return sample::buildPeImage(sample::testMakerImageInfo()); }

using platform::testing::withLE16;
using platform::testing::withLE32;

// The span points into bytes, which lives until readFileVersion returns.
Result<FileVersion> readBytes(const std::string& bytes) {
  return readFileVersion(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

TEST(PeVersionTest, ReadsTheFixedFileVersion) {
  Result<FileVersion> version = readBytes(image());
  ASSERT_TRUE(version.isOk()) << version.status().toString();
  EXPECT_EQ(*version, (FileVersion{6, 2, 0, 15}));
}

// Each case holds one fault and expects the code of the first check it fails. A PE offset of
// 0xFFFFFFFF only makes the signature read fail, so it gives kUnsupported. An optional header size
// of 60 is below 92 + 4, so the header is cut. A directory count of 2 leaves no resource
// directory, so it gives kNotFound.
TEST(PeVersionTest, DamagedImages) {
  const std::string good = image();
  // A type id with the high bit set is a string name and is skipped, so it gives kNotFound. A leaf
  // where a subdirectory belongs, or the reverse, gives kCorruption. A value length of 0 means no
  // fixed part, so it gives kNotFound.
  static const struct {
    const char* name;
    std::string bytes;
    StatusCode expected;
  } kCases[] = {
      {"empty", "", StatusCode::kUnsupported},
      {"MZ only", "MZ", StatusCode::kUnsupported},
      {"no MZ", withLE16(good, 0, 0x5A4E), StatusCode::kUnsupported},
      {"PE offset past the end", withLE32(good, 0x3C, 0x100000), StatusCode::kUnsupported},
      {"PE offset at the top", withLE32(good, 0x3C, 0xFFFFFFFF), StatusCode::kUnsupported},
      {"PE signature broken", withLE16(good, kPeOffset, 0x4550 + 1), StatusCode::kUnsupported},
      {"ROM optional header", withLE16(good, kOptional, 0x107), StatusCode::kUnsupported},
      {"optional header size 0", withLE16(good, kOptionalSize, 0), StatusCode::kCorruption},
      {"optional header size 60", withLE16(good, kOptionalSize, 60), StatusCode::kCorruption},
      {"optional header past the end", withLE16(good, kOptionalSize, 0xFFFF),
       StatusCode::kCorruption},
      {"section table past the end", withLE16(good, kSectionCount, 0xFFFF),
       StatusCode::kCorruption},
      {"two data directories", withLE32(good, kDirectoryCount, 2), StatusCode::kNotFound},
      {"no resource directory", withLE32(good, kResourceRvaField, 0), StatusCode::kNotFound},
      {"resources outside every section", withLE32(good, kResourceRvaField, 0x9000),
       StatusCode::kCorruption},
      {"resources at the end of a section", withLE32(good, kResourceRvaField, 0x1FF8),
       StatusCode::kCorruption},
      {"no sections", withLE16(good, kSectionCount, 0), StatusCode::kCorruption},
      {"icon instead of version", withLE32(good, kTypeEntry, 3), StatusCode::kNotFound},
      {"type given by name", withLE32(good, kTypeEntry, 0x80000010), StatusCode::kNotFound},
      {"version resource not number 1", withLE32(good, kNameEntry, 2), StatusCode::kNotFound},
      {"type entry is a leaf", withLE32(good, kTypeEntry + 4, 0x18), StatusCode::kCorruption},
      {"language entry is a directory", withLE32(good, kResources + 0x30 + 20, 0x80000048),
       StatusCode::kCorruption},
      {"directory points far out", withLE32(good, kTypeEntry + 4, 0xFFFFFFFF),
       StatusCode::kCorruption},
      {"too many entries", withLE16(good, kResources + 12, 0xFFFF), StatusCode::kCorruption},
      {"data outside the file", withLE32(good, kDataEntry, 0x7FFFFFF0), StatusCode::kCorruption},
      {"data size 4", withLE32(good, kDataEntry + 4, 4), StatusCode::kCorruption},
      {"data size huge", withLE32(good, kDataEntry + 4, 0xFFFFFFFF), StatusCode::kCorruption},
      {"resource length too small", withLE16(good, kVersionInfo, 10), StatusCode::kCorruption},
      {"resource length above the data", withLE16(good, kVersionInfo, 0xFFFF),
       StatusCode::kCorruption},
      {"key misspelt", withLE16(good, kVersionInfo + 6, 'X'), StatusCode::kCorruption},
      {"no fixed part", withLE16(good, kVersionInfo + 2, 0), StatusCode::kNotFound},
      {"fixed part signature broken", withLE32(good, kFixedInfo, 0xFEEF04BE),
       StatusCode::kNotFound},
      {"cut inside the headers", good.substr(0, 0x100), StatusCode::kCorruption},
      {"cut before the resources", good.substr(0, kResources), StatusCode::kCorruption},
      {"cut inside the version", good.substr(0, kFixedInfo + 8), StatusCode::kCorruption},
  };
  // Only the status code is compared; the message goes to the failure output.
  for (const auto& c : kCases) {
    Result<FileVersion> version = readBytes(c.bytes);
    ASSERT_FALSE(version.isOk()) << c.name;
    EXPECT_EQ(version.status().code(), c.expected) << c.name << ": " << version.status().toString();
  }
}

// Every prefix either fails or, once the image is long enough, gives the intact version. Then each
// byte in turn takes four values, and those runs only have to return.
TEST(PeVersionTest, AnyCutOrChangedByteGivesAVersionOrAStatus) {
  // Run under the sanitizers: no read may pass the buffer, whatever the bytes say.
  const std::string good = image();
  for (size_t length = 0; length < good.size(); ++length) {
    Result<FileVersion> version = readBytes(good.substr(0, length));
    if (version.isOk()) {
      EXPECT_EQ(*version, (FileVersion{6, 2, 0, 15})) << length;
    }
  }
  for (size_t offset = 0; offset < good.size(); ++offset) {
    for (uint8_t value : {uint8_t(0x00), uint8_t(0x7F), uint8_t(0x80), uint8_t(0xFF)}) {
      // A fresh copy for each run, so each run changes exactly one byte.
      std::string bytes = good;
      bytes[offset] = char(value);
      (void)readBytes(bytes).isOk();
    }
  }
}

// The words print as unsigned decimal, so 65535 and 32768 show as they are.
TEST(PeVersionTest, VersionText) {
  static const struct {
    FileVersion version;
    bool shortForm;
    const char* expected;
  } kCases[] = {
      {{6, 2, 0, 15}, false, "6.2.0.15"}, {{6, 2, 0, 15}, true, "6.2"},
      {{0, 0, 0, 0}, true, "0.0"},        {{65535, 40000, 32768, 1}, false, "65535.40000.32768.1"},
      {{10, 12, 3, 4}, true, "10.12"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(versionText(c.version, c.shortForm), c.expected) << c.expected;
  }
}

// The files lie in the folder drive C: maps to; the functions take Windows path text.
class PeVersionFileTest : public ::testing::Test {
 protected:
  // Only drive C: is mapped, so paths on Q: cannot resolve.
  platform::HostConfig config() const {
    platform::HostConfig config;
    config.drives['C'] = m_folder;
    return config;
  }
  void write(const std::string& name, const std::string& bytes) {
    platform::testing::writeBytes(m_folder / name, bytes);
  }
  // The members are declared in this order so that m_tree exists before m_folder reads its path,
  // and m_folder exists before config() uses it to build m_env.
  platform::testing::TestFolder m_tree;
  const std::filesystem::path m_folder = m_tree.path();
  std::unique_ptr<platform::PosixEnv> m_env = platform::testing::mappedEnv(config());
};

TEST_F(PeVersionFileTest, VersionTextOfFiles) {
  write("veldrin.exe", image());
  write("notes.txt", "not an executable");
  // Type id 3 in the first type entry leaves no version resource, so the text is "".
  write("novers.exe", withLE32(image(), kTypeEntry, 3));
  // A named pipe with a .exe name, which the Env refuses as not a regular file.
  ASSERT_EQ(::mkfifo((m_folder / "pipe.exe").c_str(), 0600), 0);
  static const struct {
    const char* path;
    bool shortForm;
    const char* expected;
  } kCases[] = {
      {"C:\\veldrin.exe", false, "6.2.0.15"},
      {"C:\\VELDRIN.EXE", true, "6.2"},  // Windows names match without regard to case
      {"C:\\notes.txt", true, ""},
      {"C:\\novers.exe", true, ""},
      {"C:\\missing.exe", true, ""},
      {"C:\\", true, ""},             // the folder itself
      {"C:\\pipe.exe", true, ""},     // not opened: that would wait for a writer
      {"Q:\\veldrin.exe", true, ""},  // a drive that is not mapped
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(versionTextAt(*m_env, c.path, c.shortForm), c.expected) << c.path;
  }
}

// A present file without a version gives "". A missing file, a missing folder or an unmapped drive
// gives kNotInstalledText.
TEST_F(PeVersionFileTest, VersionLabel) {
  m_tree.folder("Quenvale");
  write("Quenvale/VELDRIN.EXE", image());  // Windows names match without regard to case
  write("Quenvale/quengame.exe", withLE32(image(), kTypeEntry, 3));
  EXPECT_EQ(versionLabelText(*m_env, "C:\\Quenvale", "veldrin"), "6.2");
  EXPECT_EQ(versionLabelText(*m_env, "c:\\quenvale", "veldrin"), "6.2");
  EXPECT_EQ(versionLabelText(*m_env, "C:\\Quenvale", "quengame"), "");
  EXPECT_EQ(versionLabelText(*m_env, "C:\\Quenvale", "ruvavure"), kNotInstalledText);
  // A folder counts as existing for FileExists, so the label is "" and not kNotInstalledText.
  std::filesystem::create_directories(m_folder / "Quenvale" / "folder.exe");  // no version
  EXPECT_EQ(versionLabelText(*m_env, "C:\\Quenvale", "folder"), "");
  EXPECT_EQ(versionLabelText(*m_env, "C:\\Missing", "veldrin"), kNotInstalledText);
  EXPECT_EQ(versionLabelText(*m_env, "Q:\\Quenvale", "veldrin"), kNotInstalledText);
}

}  // namespace
}  // namespace veldiag::environment
