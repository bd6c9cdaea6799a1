/*
 * Checks buildPeImage output by parsing it back with environment::readFileVersion, and also checks
 * that the output is a multiple of 0x200 bytes and that building twice gives identical bytes.
 * Other checks look for the UTF-16 strings of the string table in the raw bytes. A fixture writes
 * the test-maker image to a temporary folder, then hands it to the external tools file, objdump,
 * wrestool and Python's pefile; each tool test skips itself when its tool is not installed.
 */
#include "sample/pe_writer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "environment/pe_version.h"
#include "platform/testing/command_output.h"
#include "platform/testing/test_env.h"
#include "platform/testing/test_folder.h"

namespace veldiag::sample {
namespace {

using platform::testing::commandOutput;

// Hands the built bytes to the same reader the product uses, viewed as unsigned bytes without
// copying.
Result<environment::FileVersion> readBack(const std::string& bytes) {
  return environment::readFileVersion(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

// Cases vary only the version and product name; the description and file name stay fixed.
PeImageInfo customInfo(std::array<uint16_t, 4> version, std::string product) {
  PeImageInfo info;
  info.fileVersion = version;
  info.productName = std::move(product);
  info.fileDescription = "Sample";
  info.originalFilename = "x.exe";
  return info;
}

// The cases cover all-zero and near-maximal 16-bit version parts, a 300-character text that
// lengthens the resource nodes, and an empty text whose node holds only the terminator.
TEST(PeWriterTest, ReaderGetsBackTheVersionWritten) {
  static const struct {
    const char* name;
    PeImageInfo info;
    environment::FileVersion expected;
  } kCases[] = {
      {"test maker", testMakerImageInfo(), {6, 2, 0, 15}},
      {"player", playerImageInfo(), {3, 1, 0, 7}},
      {"zeros", customInfo({0, 0, 0, 0}, "Z"), {0, 0, 0, 0}},
      {"high words", customInfo({65535, 32768, 1, 65534}, "H"), {65535, 32768, 1, 65534}},
      {"long texts", customInfo({1, 2, 3, 4}, std::string(300, 'p')), {1, 2, 3, 4}},
      {"empty texts", customInfo({9, 8, 7, 6}, ""), {9, 8, 7, 6}},
  };
  for (const auto& c : kCases) {
    const std::string bytes = buildPeImage(c.info);
    // The image size is 0x400 plus the resource section rounded up to 0x200, so any resource
    // length must still give a whole number of file-alignment units.
    EXPECT_EQ(bytes.size() % 0x200, 0u) << c.name;
    Result<environment::FileVersion> version = readBack(bytes);
    ASSERT_TRUE(version.isOk()) << c.name << ": " << version.status().toString();
    EXPECT_EQ(*version, c.expected) << c.name;
    // Determinism is checked by building the same info a second time and comparing the whole image
    // byte for byte.
    EXPECT_EQ(buildPeImage(c.info), bytes) << c.name << " is not deterministic";
  }
}

// Each character is followed by a zero byte, which matches the writer's UTF-16 form only for
// ASCII; no terminator is appended, so a search also matches inside longer strings.
std::string utf16(std::string_view text) {
  std::string out;
  for (char c : text) {
    out.push_back(c);
    out.push_back('\0');
  }
  return out;
}

TEST(PeWriterTest, StringTableHoldsNamesAndVersion) {
  const std::string bytes = buildPeImage(testMakerImageInfo());
  for (const char* text : {"ProductName", "Veldrin", "FileVersion", "6.2.0.15", "CompanyName",
                           "Quenvale", "StringFileInfo", "040904B0", "Translation"}) {
    EXPECT_NE(bytes.find(utf16(text)), std::string::npos) << text;
  }
}

// Independent tools, when installed, must see a PE image with a version resource.
class PeWriterToolTest : public ::testing::Test {
 protected:
  // The image goes through writePeImage on the real file system, so the tools read an actual file
  // rather than in-memory bytes.
  void SetUp() override {
    m_path = m_tree / "pe_writer_test.exe";
    ASSERT_TRUE(writePeImage(platform::testing::systemEnv(), m_path, testMakerImageInfo()).isOk());
  }

  static bool haveTool(const char* tool) {
    // Availability is probed through the shell's "command -v", so these tests assume a POSIX
    // shell.
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
  }
  platform::testing::TestFolder m_tree;
  std::filesystem::path m_path;
};

TEST_F(PeWriterToolTest, FileSeesAWindowsExecutable) {
  if (!haveTool("file")) GTEST_SKIP() << "the file command is not installed";
  const std::string out = commandOutput("file -b '" + m_path.string() + "'");
  EXPECT_NE(out.find("PE32 executable"), std::string::npos) << out;
  EXPECT_NE(out.find("Intel 80386"), std::string::npos) << out;
  EXPECT_NE(out.find("MS Windows"), std::string::npos) << out;
}

TEST_F(PeWriterToolTest, ObjdumpSeesTheResourceDirectory) {
  if (!haveTool("objdump")) GTEST_SKIP() << "objdump (binutils) is not installed";
  const std::string out = commandOutput("objdump -p '" + m_path.string() + "' 2>&1");
  EXPECT_NE(out.find("pei-i386"), std::string::npos) << out;
  EXPECT_NE(out.find("Resource Directory [.rsrc]"), std::string::npos) << out;
  // The resource tree: type RT_VERSION (16), name 1, one language leaf.
  EXPECT_NE(out.find("Entry: ID: 0x000010"), std::string::npos) << out;
  EXPECT_NE(out.find("Entry: ID: 0x000001"), std::string::npos) << out;
  // 0x2058 is the resource section RVA 0x2000 plus 0x58: three 0x18-byte directories end at 0x48,
  // and the 16-byte data entry that follows ends where the version resource begins.
  EXPECT_NE(out.find("Leaf: Addr: 0x002058"), std::string::npos) << out;
}

TEST_F(PeWriterToolTest, WrestoolFindsAndExtractsTheVersionResource) {
  if (!haveTool("wrestool")) GTEST_SKIP() << "wrestool (icoutils) is not installed";
  const std::string list = commandOutput("wrestool -l '" + m_path.string() + "' 2>&1");
  EXPECT_NE(list.find("--type=16"), std::string::npos) << list;
  EXPECT_NE(list.find("type=version"), std::string::npos) << list;
  const std::string raw = commandOutput("wrestool -x --raw --type=16 '" + m_path.string() + "'");
  EXPECT_NE(raw.find(utf16("VS_VERSION_INFO")), std::string::npos);
  EXPECT_NE(raw.find(utf16("6.2.0.15")), std::string::npos);
  // These four bytes are the fixed-info signature 0xFEEF04BD as the writer stores it,
  // little-endian.
  EXPECT_NE(raw.find(std::string("\xbd\x04\xef\xfe", 4)), std::string::npos);
}

TEST_F(PeWriterToolTest, PefileAgreesOnVersionStringsAndChecksum) {
  // Debian's python3-pefile lives beside the system interpreter, not necessarily the first
  // python3 on the PATH.
  std::string python;
  // The system interpreter is tried before whatever python3 the PATH finds first, and the first
  // one that can import pefile is used.
  for (const char* candidate : {"/usr/bin/python3", "python3"}) {
    if (std::system((std::string(candidate) + " -c 'import pefile' >/dev/null 2>&1").c_str()) ==
        0) {
      python = candidate;
      break;
    }
  }
  if (python.empty()) GTEST_SKIP() << "python3-pefile is not installed";
  const std::string script =
      "import pefile,sys\n"
      "pe=pefile.PE(sys.argv[1])\n"
      "f=pe.VS_FIXEDFILEINFO[0]\n"
      "print(pe.verify_checksum())\n"
      "print(f.FileVersionMS>>16,f.FileVersionMS&65535,f.FileVersionLS>>16,f.FileVersionLS&65535)\n"
      "for i in pe.FileInfo[0]:\n"
      "  for t in getattr(i,'StringTable',[]):\n"
      "    for k,v in sorted(t.entries.items()): print(k.decode(),v.decode())\n";
  const std::string out =
      commandOutput(python + " -c \"" + script + "\" '" + m_path.string() + "' 2>&1");
  // The first line is pefile's checksum verdict, the second is the four fixed-info version parts,
  // and the rest are the string entries sorted by key.
  EXPECT_EQ(out,
            "True\n6 2 0 15\nCompanyName Quenvale\nFileDescription Veldrin Test Maker\n"
            "FileVersion 6.2.0.15\nOriginalFilename veldrin.exe\nProductName Veldrin\n"
            "ProductVersion 6.2.0.15\n");
}

}  // namespace
}  // namespace veldiag::sample
