/*
 * Tests exportsName and readComponent against a hand-built one-section DLL, against images from
 * the sample writer, and against files on the host. When python3 with pefile is installed, they
 * are also compared with that independent reader. buildDll writes the headers and an .edata
 * section holding the export directory, its tables and the names. The damage cases patch single
 * fields with withLE16 or withLE32, which return a changed copy, or cut the file short. PE32 and
 * PE32+ layouts differ in machine type, optional header magic and size, the width of the image
 * base, and the offset of the data directories.
 */
#include "environment/pe_exports.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "environment/pe_image.h"
#include "platform/testing/byte_patch.h"
#include "platform/testing/test_env.h"
#include "platform/testing/test_folder.h"
#include "sample/pe_writer.h"

namespace veldiag::environment {
namespace {

using platform::testing::withLE16;
using platform::testing::withLE32;

// A one-section DLL laid out by hand: DOS header (e_lfanew 0x40), "PE\0\0", COFF header,
// optional header (PE32, or PE32+ with wide), section table; at 0x200 the section .edata
// (RVA 0x1000) with the export directory, its three tables and the names.
constexpr size_t kPe = 0x40;
// The section count sits 2 bytes into the COFF header, which follows the 4-byte signature.
constexpr size_t kSectionCountField = kPe + 4 + 2;
// The optional header follows the 4-byte signature and the 20-byte COFF header, which puts it at
// 0x58.
constexpr size_t kOptional = kPe + 24;
constexpr size_t kEdata = 0x200;
// File offset 0x200 holds RVA 0x1000, so an RVA r lies at r - 0x1000 + 0x200; every write into the
// section below uses this mapping.
constexpr uint32_t kEdataRva = 0x1000;

// The data directories start 96 (PE32) or 112 (PE32+) bytes into the optional header, and the
// 32-bit field just before them holds their count.
size_t directoryField(bool wide) { return kOptional + (wide ? 112 : 96); }
size_t sectionTable(bool wide) { return kOptional + (wide ? 240 : 224); }

// Each write replaces b with the patched copy that the helper returns.
void put16(std::string& b, size_t at, uint16_t v) { b = withLE16(b, at, v); }
void put32(std::string& b, size_t at, uint32_t v) { b = withLE32(b, at, v); }

std::string buildDll(const std::vector<std::string>& exports, bool wide) {
  // 0x400 bytes in all: the headers fill the first 0x200 and the single section fills the second.
  std::string b(kEdata + 0x200, '\0');
  b[0] = 'M';
  b[1] = 'Z';
  // e_lfanew at 0x3C points to the PE signature at kPe.
  put32(b, 0x3C, kPe);
  b.replace(kPe, 4, std::string("PE\0\0", 4));
  put16(b, kPe + 4, wide ? 0x8664 : 0x14C);
  put16(b, kSectionCountField, 1);
  put16(b, kPe + 4 + 16, wide ? 240 : 224);
  put16(b, kPe + 4 + 18, wide ? 0x2022 : 0x2102);  // executable DLL
  put16(b, kOptional, wide ? 0x20B : 0x10B);
  // The PE32+ image base spans bytes 24 to 31 as one 64-bit field, while PE32 keeps a 32-bit base
  // at 28.
  if (wide) {
    put32(b, kOptional + 24, 0x00000000);  // image base, 64 bits at 24
    put32(b, kOptional + 28, 0x00000001);
  } else {
    put32(b, kOptional + 28, 0x10000000);
  }
  put32(b, kOptional + 32, 0x1000);  // section alignment
  put32(b, kOptional + 36, 0x200);   // file alignment
  put16(b, kOptional + 40, 4);       // OS version
  put16(b, kOptional + 48, 4);       // subsystem version
  put32(b, kOptional + 56, 0x2000);  // size of image
  put32(b, kOptional + 60, 0x200);   // size of headers
  put16(b, kOptional + 68, 2);       // GUI subsystem
  put32(b, directoryField(wide) - 4, 16);
  const size_t s = sectionTable(wide);
  b.replace(s, 6, ".edata");
  // Virtual size, RVA, raw size and raw offset: the section covers exactly the second half of the
  // file.
  put32(b, s + 8, 0x200);
  put32(b, s + 12, kEdataRva);
  put32(b, s + 16, 0x200);
  put32(b, s + 20, kEdata);
  put32(b, s + 36, 0x40000040);  // initialised data, readable
  // With no exports, directory 0 stays zero, so the reader sees no export directory at all.
  if (exports.empty()) return b;
  // Directory (40 bytes), functions, name pointers, ordinals, then the DLL's name and the names.
  const uint32_t n = uint32_t(exports.size());
  // For four names: functions at 0x1028, name pointers at 0x1038, ordinals at 0x1048, and the DLL
  // name starting at 0x1050.
  const uint32_t functions = kEdataRva + 40;
  const uint32_t names = functions + 4 * n;
  const uint32_t ordinals = names + 4 * n;
  uint32_t text = ordinals + 2 * n;
  const uint32_t dllName = text;
  b.replace(kEdata + (text - kEdataRva), 9, std::string("test.dll\0", 9));
  text += 9;
  const size_t d = kEdata;
  put32(b, d + 12, dllName);
  put32(b, d + 16, 1);  // ordinal base
  put32(b, d + 20, n);
  put32(b, d + 24, n);
  put32(b, d + 28, functions);
  put32(b, d + 32, names);
  put32(b, d + 36, ordinals);
  for (uint32_t i = 0; i < n; ++i) {
    // Every function entry points at the section start; only the names and the name pointers
    // matter to exportsName.
    put32(b, kEdata + (functions - kEdataRva) + 4 * i, kEdataRva);
    put32(b, kEdata + (names - kEdataRva) + 4 * i, text);
    put16(b, kEdata + (ordinals - kEdataRva) + 2 * i, uint16_t(i));
    b.replace(kEdata + (text - kEdataRva), exports[i].size() + 1, exports[i] + '\0');
    text += uint32_t(exports[i].size() + 1);
  }
  put32(b, directoryField(wide), kEdataRva);
  // The directory size runs from the section start to just past the last name.
  put32(b, directoryField(wide) + 4, text - kEdataRva);
  return b;
}

// Wraps the string as bytes for the span overload.
bool exports(const std::string& bytes, std::string_view name) {
  return exportsName(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), name);
}

const std::vector<std::string> kServer = {"DllCanUnloadNow", "DllGetClassObject",
                                          "DllRegisterServer", "DllUnregisterServer"};

TEST(PeExportsTest, FindsNamesInPe32AndPe32Plus) {
  for (bool wide : {false, true}) {
    SCOPED_TRACE(wide ? "PE32+" : "PE32");
    const std::string both = buildDll(kServer, wide);
    EXPECT_TRUE(exports(both, kRegisterExport));
    EXPECT_TRUE(exports(both, kUnregisterExport));
    // The prefix and lower-case checks exercise the terminator and the exact byte comparison in
    // nameIs.
    EXPECT_FALSE(exports(both, "DllRegister"));        // a prefix of a name
    EXPECT_FALSE(exports(both, "dllregisterserver"));  // names are exact
    const std::string onlyUnregister = buildDll({"DllUnregisterServer"}, wide);
    EXPECT_FALSE(exports(onlyUnregister, kRegisterExport));
    EXPECT_TRUE(exports(onlyUnregister, kUnregisterExport));
    EXPECT_FALSE(exports(buildDll({}, wide), kRegisterExport));
  }
}

TEST(PeExportsTest, DamagedFilesAreNotRegistrable) {
  // Every case below patches or cuts this good PE32 image once.
  const std::string good = buildDll(kServer, false);
  const size_t dir = directoryField(false);
  struct Case {
    const char* what;
    std::string bytes;
  };
  // "not MZ" stores the two signature bytes in swapped order; "directory cut" places the 40-byte
  // directory at 0x11F0, where only 16 bytes of the section remain; "section count past the end"
  // claims 90 section headers that the 0x400-byte file cannot hold.
  const Case cases[] = {
      {"empty", ""},
      {"not MZ", withLE16(good, 0, 0x4D5A)},
      {"e_lfanew past the end", withLE32(good, 0x3C, 0xFFFFFFF0)},
      {"no PE signature", withLE32(good, kPe, 0x00004550 + 1)},
      {"unknown optional magic", withLE16(good, kOptional, 0x107)},
      {"optional header size past the end", withLE16(good, kPe + 20, 0xFFFF)},
      {"no data directories", withLE32(good, dir - 4, 0)},
      {"section count past the end", withLE16(good, kSectionCountField, 90)},
      {"export RVA outside every section", withLE32(good, dir, 0x5000)},
      {"directory cut by the section's end", withLE32(good, dir, kEdataRva + 0x1F0)},
      {"name count beyond the section", withLE32(good, kEdata + 24, 0x10000)},
      {"name count huge", withLE32(good, kEdata + 24, 0xFFFFFFFF)},
      {"name table RVA wraps", withLE32(good, kEdata + 32, 0xFFFFFFFE)},
      {"section raw offset past the end", withLE32(good, sectionTable(false) + 20, 0x7FFFFFFF)},
      {"cut inside the names", good.substr(0, kEdata + 0x80)},
      {"cut inside the headers", good.substr(0, kOptional + 50)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(exports(c.bytes, kRegisterExport));
  }
  // The unterminated last name: its bytes run to the end of the file.
  std::string cut = buildDll({"DllRegisterServer"}, false);
  const size_t at = cut.find("DllRegisterServer");
  // 17 is the length of "DllRegisterServer", so the resize drops exactly its terminator.
  cut.resize(at + 17);
  put32(cut, sectionTable(false) + 16, uint32_t(cut.size() - kEdata));
  EXPECT_FALSE(exports(cut, kRegisterExport));
  cut.push_back('\0');
  put32(cut, sectionTable(false) + 16, uint32_t(cut.size() - kEdata));
  EXPECT_TRUE(exports(cut, kRegisterExport));
}

// The sample's writer: the executables without exports, libraries with them.
std::string writerImage(std::vector<std::string> names) {
  // Starts from the sample writer's test image and replaces only its export list.
  sample::PeImageInfo info = sample::testMakerImageInfo();
  info.exports = std::move(names);
  return sample::buildPeImage(info);
}

TEST(PeExportsTest, ReadsTheSampleWritersLibraries) {
  EXPECT_FALSE(exports(writerImage({}), kRegisterExport));
  // Also checks that the writer's export table is read like the hand-built one.
  EXPECT_TRUE(exports(writerImage(kServer), kRegisterExport));
  EXPECT_TRUE(exports(writerImage({"DllUnregisterServer", "Zeta"}), kUnregisterExport));
  EXPECT_FALSE(exports(writerImage({"DllUnregisterServer", "Zeta"}), kRegisterExport));
}

TEST(PeExportsTest, ReadsHostFiles) {
  platform::testing::TestFolder folder;
  // A systemEnv reads real files from the test folder.
  platform::Env& env = platform::testing::systemEnv();
  EXPECT_EQ(
      exportsName(env, folder.file("a.dll", buildDll(kServer, true)), kRegisterExport).value(),
      true);
  // An empty file can be read, so the answer is a false value rather than a Status; a missing file
  // yields a Status that is not ok.
  EXPECT_EQ(exportsName(env, folder.file("empty.dll", ""), kRegisterExport).value(), false);
  EXPECT_FALSE(exportsName(env, folder / "missing.dll", kRegisterExport).isOk());
}

std::string pythonWithPefile() {
  // Tries the absolute path first, then whatever python3 is on PATH; an empty result makes the
  // comparison tests skip.
  for (const char* candidate : {"/usr/bin/python3", "python3"}) {
    if (std::system((std::string(candidate) + " -c 'import pefile' >/dev/null 2>&1").c_str()) ==
        0) {
      return candidate;
    }
  }
  return {};
}

TEST(PeExportsTest, PefileReadsTheSameExports) {
  const std::string python = pythonWithPefile();
  if (python.empty()) GTEST_SKIP() << "python3-pefile is not installed";
  platform::testing::TestFolder folder;
  const std::string script =
      "import pefile,sys\n"
      "pe=pefile.PE(sys.argv[1])\n"
      "e=getattr(pe,'DIRECTORY_ENTRY_EXPORT',None)\n"
      "n=[s.name.decode() for s in e.symbols if s.name] if e else []\n"
      "print(int('DllRegisterServer' in n),int('DllUnregisterServer' in n))\n";
  for (bool wide : {false, true}) {
    for (const auto& names :
         {kServer, std::vector<std::string>{"DllUnregisterServer"}, std::vector<std::string>{}}) {
      // Each width and name list is built both by buildDll and by the writer, and each image is
      // written to the same x.dll in turn.
      for (const std::string& bytes : {buildDll(names, wide), writerImage(names)}) {
        const auto path = folder.file("x.dll", bytes);
        // Formatted as "1 0\n" and the like, to match the script's print output.
        const std::string ours = std::to_string(int(exports(bytes, kRegisterExport))) + " " +
                                 std::to_string(int(exports(bytes, kUnregisterExport))) + "\n";
        std::string theirs;
        FILE* pipe =
            popen((python + " -c \"" + script + "\" '" + path.string() + "' 2>&1").c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        char buffer[256];
        while (fgets(buffer, sizeof buffer, pipe) != nullptr) theirs += buffer;
        pclose(pipe);
        EXPECT_EQ(ours, theirs) << (wide ? "PE32+ " : "PE32 ") << names.size() << " names";
      }
    }
  }
}

// A component as the registration check reads it: entry point, machine type, imported DLLs; a
// damaged import directory is said, never read past.
TEST(ComponentImageTest, ReadsMachineAndImports) {
  sample::PeImageInfo info = sample::testMakerImageInfo();
  info.exports = kServer;
  info.imports = {"MSVBVM60.DLL", "KERNEL32.dll", "ole32.dll"};
  const std::string bytes = sample::buildPeImage(info);
  auto span =
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  // The writer's image has the registration exports and three imports, so every flag should read
  // back as set.
  ComponentImage component = readComponent(span, kRegisterExport);
  EXPECT_TRUE(component.isPe);
  EXPECT_TRUE(component.exportsEntry);
  EXPECT_EQ(component.machine, kMachineI386);
  EXPECT_TRUE(component.importsReadable);
  EXPECT_EQ(component.importedDlls, info.imports);

  info.machine = kMachineAmd64;
  info.imports.clear();
  // A 64-bit image with no imports checks that the machine type changes and that an empty import
  // list comes back empty.
  const std::string wide = sample::buildPeImage(info);
  component = readComponent(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(wide.data()), wide.size()),
      kRegisterExport);
  EXPECT_EQ(component.machine, kMachineAmd64);
  EXPECT_TRUE(component.importedDlls.empty());

  // The first descriptor's name pointed far outside every section.
  std::string damaged = bytes;
  // The descriptors start the import part, which starts at a multiple of 4 after the exports.
  const size_t descriptor = damaged.find("MSVBVM60.DLL") - 4 * 20 - 3 * 8 - 3 * 8 - 8;
  ASSERT_LT(descriptor, damaged.size());
  // The name RVA at descriptor offset 12 becomes 0x7FFFFFFF, stored little-endian, which no
  // section maps, so readImports fails while the headers still parse.
  damaged[descriptor + 12] = '\xFF';
  damaged[descriptor + 13] = '\xFF';
  damaged[descriptor + 14] = '\xFF';
  damaged[descriptor + 15] = '\x7F';
  component = readComponent(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(damaged.data()), damaged.size()),
      kRegisterExport);
  EXPECT_TRUE(component.isPe);
  EXPECT_FALSE(component.importsReadable);
  // An empty span does not parse as a PE file, so isPe stays false.
  EXPECT_FALSE(readComponent(std::span<const uint8_t>(), kRegisterExport).isPe);
}

// An independent reader finds the same imported DLLs in the writer's images.
TEST(ComponentImageTest, PefileReadsTheSameImports) {
  const std::string python = pythonWithPefile();
  if (python.empty()) GTEST_SKIP() << "python3-pefile is not installed";
  platform::testing::TestFolder folder;
  sample::PeImageInfo info = sample::testMakerImageInfo();
  info.exports = kServer;
  info.imports = {"MSVBVM60.DLL", "oleaut32.dll"};
  const auto path = folder.file("x.ocx", sample::buildPeImage(info));
  const std::string script =
      "import pefile,sys\n"
      "pe=pefile.PE(sys.argv[1])\n"
      "print(' '.join(d.dll.decode() for d in pe.DIRECTORY_ENTRY_IMPORT), "
      "hex(pe.FILE_HEADER.Machine))\n";
  std::string theirs;
  // Uses the same quoting and merged stderr as the export comparison.
  FILE* pipe = popen((python + " -c \"" + script + "\" '" + path.string() + "' 2>&1").c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char buffer[256];
  while (fgets(buffer, sizeof buffer, pipe) != nullptr) theirs += buffer;
  pclose(pipe);
  // The DLLs are expected in descriptor order, followed by the machine type in hex.
  EXPECT_EQ(theirs, "MSVBVM60.DLL oleaut32.dll 0x14c\n");
}

}  // namespace
}  // namespace veldiag::environment
