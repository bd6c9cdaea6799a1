/*
 * Tests the system file inventory in a Wine-prefix-shaped tree. It covers the order of the two
 * built-in lists, the registration check read from export tables, the facts read for one file, the
 * grid rows with their colours and the tab's blink flag, a drive C: with no Windows folder, the
 * 64-bit product view, and the machine and import rules. Libraries are built with the PE writer
 * (library, registrableLibrary), and other files are written as raw bytes (systemFile). Each
 * fixture test makes the Env with env() before it writes any file.
 */
#include "environment/system_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "environment/testing/wine_prefix.h"

namespace veldiag::environment {
namespace {

using testing::WinePrefixTest;

// Called with no folder argument, so the lists take kSystemFileFolder's spelling. They hold 25
// components and 34 other files in grid order, each name kept in the case the product spells it.
TEST(SystemFileListTest, NamesAndOrderInTheFixedFolder) {
  const std::vector<std::string> components = {
      "ATX45.OCX",    "btn32a20.ocx", "c1sizer.ocx",  "COMDLG32.OCX", "dao360.dll",
      "duzactx.dll",  "dzactx.dll",   "GRAPH32.OCX",  "IMACTX80.ocx", "MCI32.OCX",
      "MSCOMM32.OCX", "MSINET.OCX",   "msvbvm60.dll", "MSWINSCK.OCX", "msxml3.dll",
      "olch2x8.ocx",  "Spell8.ocx",   "stamin32.dll", "tdbg8.ocx",    "THREED32.OCX",
      "TList7.ocx",   "vsflex8l.ocx", "vspdf8.ocx",   "vsprint8.ocx", "vsvport8.ocx"};
  const std::vector<std::string> others = {
      "ATX32PIC.DLL", "ATX45PIC.DLL", "c4fox32.dll",  "GSW32.EXE",    "GSWDLL32.DLL", "im8bmp.dil",
      "im8dxf.dil",   "im8eps.dil",   "im8gif.dil",   "im8img.dil",   "im8JP2.dil",   "im8jpg.dil",
      "im8pcd.dil",   "im8pcx.dil",   "im8png.dil",   "im8tga.dil",   "im8tif.dil",   "im8wmf.dil",
      "im8wpg.dil",   "im8xbmp.del",  "im8xdcx.del",  "im8xeps.del",  "im8xgif.del",  "im8xjp2.del",
      "im8xjpg.del",  "im8xpcx.del",  "im8xtif.del",  "ImgMan81.dll", "msvcp71.dll",  "msvcr71.dll",
      "Msvcrt.dll",   "PCDLIB32.DLL", "stamin32.tlb", "wsc32.dll"};
  // Prefixes each name with the folder exactly as kSystemFileFolder spells it. The comparison
  // therefore checks the default argument as well as the names and their order.
  auto withFolder = [](const std::vector<std::string>& names) {
    std::vector<std::string> paths;
    for (const std::string& name : names) paths.push_back("C:\\WINDOWS\\system32\\" + name);
    return paths;
  };
  EXPECT_EQ(systemFileList(true), withFolder(components));
  EXPECT_EQ(systemFileList(false), withFolder(others));
}

class SystemFilesTest : public WinePrefixTest {};

// The cases cover each mix of the two registration exports, files that are not PE images
// (truncated text, empty, a folder, a FIFO), a missing file, and folders that lead elsewhere or to
// no drive. Since doIt is false, every case must come back with an empty refusal.
TEST_F(SystemFilesTest, SelfRegistrationFromTheExportTable) {
  env();  // made before the files are written
  registrableLibrary("reg.ocx");
  library("unreg.dll", {"DllUnregisterServer"});
  library("other.dll", {"DllGetClassObject", "Register"});
  library("noexports.dll", {});
  // Starts with "MZ" but holds no headers after it, so the check must reject a truncated image
  // rather than trust the first two bytes.
  systemFile("text.dll", "MZ but nothing after it");
  systemFile("empty.dll", "");
  // A directory with a .dll name: the path exists but is not a regular file.
  m_tree.folder("prefix/drive_c/windows/system32/folder.dll");
  // A FIFO with no writer: on POSIX, opening it for reading blocks until a writer appears, so the
  // "not waited on" case requires the check to return false without hanging.
  ASSERT_EQ(::mkfifo((system32() / "pipe.dll").c_str(), 0600), 0);
  // REG.OCX with a lower-case folder that lacks its "\" checks the case-blind lookup and the added
  // separator. 80002 is neither action, so there is no entry point. Q: is the share, where reg.ocx
  // is not, and X: is mapped to nothing.
  static const struct {
    const char* name;
    const char* folder;
    int action;
    bool registrable;
  } kCases[] = {
      {"reg.ocx", "C:\\WINDOWS\\SYSTEM32\\", kRegisterAction, true},
      {"REG.OCX", "c:\\windows\\system32", kRegisterAction, true},  // "\" added, any case
      {"reg.ocx", "C:\\WINDOWS\\SYSTEM32\\", kUnregisterAction, true},
      {"reg.ocx", "C:\\WINDOWS\\SYSTEM32\\", 80002, false},  // no entry point for it
      {"unreg.dll", "C:\\WINDOWS\\SYSTEM32\\", kRegisterAction, false},
      {"unreg.dll", "C:\\WINDOWS\\SYSTEM32\\", kUnregisterAction, true},
      {"other.dll", "C:\\WINDOWS\\SYSTEM32\\", kRegisterAction, false},
      {"noexports.dll", "C:\\WINDOWS\\SYSTEM32\\", kRegisterAction, false},
      {"text.dll", "C:\\WINDOWS\\SYSTEM32\\", kRegisterAction, false},
      {"empty.dll", "C:\\WINDOWS\\SYSTEM32\\", kRegisterAction, false},
      {"folder.dll", "C:\\WINDOWS\\SYSTEM32\\", kRegisterAction, false},
      {"pipe.dll", "C:\\WINDOWS\\SYSTEM32\\", kRegisterAction, false},  // not waited on
      {"missing.dll", "C:\\WINDOWS\\SYSTEM32\\", kRegisterAction, false},
      {"reg.ocx", "Q:\\", kRegisterAction, false},                     // another folder
      {"reg.ocx", "X:\\WINDOWS\\SYSTEM32\\", kRegisterAction, false},  // no such drive
  };
  for (const auto& c : kCases) {
    const SelfRegistration result = checkSelfRegistration(env(), c.name, c.folder, c.action, false);
    EXPECT_EQ(result.registrable, c.registrable) << c.name << " in " << c.folder << " " << c.action;
    EXPECT_EQ(result.refusal, "") << c.name;
  }
  // Calling the entry point is refused, whatever the file holds.
  for (const char* name : {"reg.ocx", "missing.dll"}) {
    // With doIt the refusal comes before the file is read, so the registrable reg.ocx and the
    // missing file both give registrable false and a non-empty refusal.
    const SelfRegistration result =
        checkSelfRegistration(env(), name, "C:\\WINDOWS\\SYSTEM32\\", kRegisterAction, true);
    EXPECT_FALSE(result.registrable) << name;
    EXPECT_NE(result.refusal, "") << name;
  }
}

// The path says ATX45.OCX while the file on disk is atx45.ocx. The name comes from the path text
// after the last "\", and the size and the export come from the file found without regard to case.
TEST_F(SystemFilesTest, InfoOfOneFile) {
  env();                            // made before the files are written
  registrableLibrary("atx45.ocx");  // listed as ATX45.OCX
  systemFile("plain.dll", "12345");
  const SystemFileInfo info = readSystemFileInfo(env(), "C:\\WINDOWS\\system32\\ATX45.OCX");
  EXPECT_EQ(info.name, "ATX45.OCX");
  EXPECT_TRUE(info.exists);
  EXPECT_TRUE(info.registrable);
  // Compared with the host's length of the built image, which depends on the PE writer.
  EXPECT_EQ(info.size, std::filesystem::file_size(system32() / "atx45.ocx"));
  const SystemFileInfo plain = readSystemFileInfo(env(), "C:\\WINDOWS\\system32\\plain.dll");
  // "12345" is 5 bytes and has no export table, so the file is present but not registrable.
  EXPECT_EQ(plain.size, 5u);
  EXPECT_FALSE(plain.registrable);
  // A missing file still gets its name from the path; every other field keeps its default.
  const SystemFileInfo missing = readSystemFileInfo(env(), "C:\\WINDOWS\\system32\\none.dll");
  EXPECT_EQ(missing.name, "none.dll");
  EXPECT_FALSE(missing.exists);
  EXPECT_EQ(missing.size, 0u);
  EXPECT_FALSE(missing.registrable);
}

// The grid's texts and colours: components registrable or not, present, empty or missing; the
// other files present, empty or missing.
TEST_F(SystemFilesTest, InventoryRowsAndTheTabFlag) {
  // Only eight of the 59 listed files are written, so every other row is a missing file.
  env();                                            // made before the files are written
  registrableLibrary("atx45.ocx");                  // YES, size blue
  library("btn32a20.ocx", {"DllGetClassObject"});   // NO: no registration export
  library("c1sizer.ocx", {"DllUnregisterServer"});  // NO: only the other export
  systemFile("COMDLG32.OCX", "");                   // NO, 0 bytes red
  systemFile("dao360.dll", "not a PE file");        // NO, size blue
  library("duzactx.dll", {});                       // NO: no export table
  systemFile("ATX32PIC.DLL", "picture filter");     // N\A, size blue
  systemFile("ATX45PIC.DLL", "");                   // N\A, 0 bytes red
  const SystemFileInventory inventory = inventorySystemFiles(env());
  // 25 component rows followed by 34 rows for the other files.
  ASSERT_EQ(inventory.rows.size(), 59u);
  EXPECT_TRUE(inventory.problem);

  const std::vector<std::string> components = systemFileList(true);
  const std::vector<std::string> others = systemFileList(false);
  // Every row's path comes from systemFileList in list order. Only the first 25 rows are
  // selfRegistering, and each name is the path text after its last "\".
  for (size_t i = 0; i < 59; ++i) {
    const SystemFileRow& row = inventory.rows[i];
    const bool first = i < 25;
    EXPECT_EQ(row.path, first ? components[i] : others[i - 25]) << i;
    EXPECT_EQ(row.selfRegistering, first) << i;
    EXPECT_EQ(row.name, row.path.substr(row.path.rfind('\\') + 1)) << i;
  }
  // Components show YES in green or NO in red. The other files always show "N\A" in green,
  // whatever their state. A size above zero is blue; zero is red, and a missing file counts as
  // zero. dao360.dll holds bytes but is not a PE image, so it is NO with a blue size.
  static const struct {
    size_t row;
    const char* name;
    const char* registered;
    FactColour registeredColour;
    bool sizeAboveZero;
    FactColour sizeColour;
  } kCases[] = {
      {0, "ATX45.OCX", "YES", FactColour::kGreen, true, FactColour::kBlue},
      {1, "btn32a20.ocx", "NO", FactColour::kRed, true, FactColour::kBlue},
      {2, "c1sizer.ocx", "NO", FactColour::kRed, true, FactColour::kBlue},
      {3, "COMDLG32.OCX", "NO", FactColour::kRed, false, FactColour::kRed},
      {4, "dao360.dll", "NO", FactColour::kRed, true, FactColour::kBlue},
      {5, "duzactx.dll", "NO", FactColour::kRed, true, FactColour::kBlue},
      {6, "dzactx.dll", "NO", FactColour::kRed, false, FactColour::kRed},  // missing
      {24, "vsvport8.ocx", "NO", FactColour::kRed, false, FactColour::kRed},
      {25, "ATX32PIC.DLL", "N\\A", FactColour::kGreen, true, FactColour::kBlue},
      {26, "ATX45PIC.DLL", "N\\A", FactColour::kGreen, false, FactColour::kRed},
      {27, "c4fox32.dll", "N\\A", FactColour::kGreen, false, FactColour::kRed},  // missing
      {58, "wsc32.dll", "N\\A", FactColour::kGreen, false, FactColour::kRed},
  };
  for (const auto& c : kCases) {
    const SystemFileRow& row = inventory.rows[c.row];
    EXPECT_EQ(row.name, c.name);
    EXPECT_EQ(row.registered, (LabelFact{c.registered, c.registeredColour})) << c.name;
    EXPECT_EQ(row.size > 0, c.sizeAboveZero) << c.name;
    EXPECT_EQ(row.sizeColour, c.sizeColour) << c.name;
  }
  // sizeText is the byte count followed by " bytes". "picture filter" is 14 characters, so row 25
  // reads "14 bytes".
  EXPECT_EQ(inventory.rows[3].sizeText(), "0 bytes");
  EXPECT_EQ(inventory.rows[25].sizeText(), "14 bytes");
  // COMDLG32.OCX was written empty and dzactx.dll was never written. Both show 0 red, and only
  // exists tells them apart.
  EXPECT_TRUE(inventory.rows[3].exists);
  EXPECT_FALSE(inventory.rows[6].exists);
}

// All 25 components are written registrable. Among the other files only wsc32.dll is written, and
// it is empty, so all 34 of them show red sizes. The flag must still stay false, because
// flagsSystemFilesTab looks only at components.
TEST_F(SystemFilesTest, OnlyComponentsMakeTheTabBlink) {
  env();  // made before the files are written
  for (const std::string& path : systemFileList(true)) {
    registrableLibrary(path.substr(path.rfind('\\') + 1));
  }
  // Every other file missing or empty: red sizes, but no flag.
  systemFile("wsc32.dll", "");
  SystemFileInventory inventory = inventorySystemFiles(env());
  EXPECT_FALSE(inventory.problem);
  for (size_t i = 0; i < 25; ++i) {
    EXPECT_EQ(inventory.rows[i].registered.text, "YES") << inventory.rows[i].name;
    EXPECT_EQ(inventory.rows[i].sizeColour, FactColour::kBlue) << inventory.rows[i].name;
  }
  for (size_t i = 25; i < 59; ++i) {
    EXPECT_EQ(inventory.rows[i].sizeColour, FactColour::kRed) << inventory.rows[i].name;
  }
  // One component emptied sets it.
  systemFile("vsvport8.ocx", "");
  EXPECT_TRUE(inventorySystemFiles(env()).problem);
}

// Drive C: is remapped to an empty folder before the Env is made. ATX45.OCX therefore lands in the
// prefix's system32, which is no longer reached through C:. Every row reads as missing: 0 bytes in
// red, NO or "N\A", and the flag set.
TEST_F(SystemFilesTest, NoWindowsFolderOnDriveC) {
  m_config.drives['C'] = m_tree.folder("elsewhere");
  env();                            // made before the files are written
  registrableLibrary("ATX45.OCX");  // in the prefix, but not where drive C: points
  const SystemFileInventory inventory = inventorySystemFiles(env());
  EXPECT_TRUE(inventory.problem);
  for (const SystemFileRow& row : inventory.rows) {
    EXPECT_FALSE(row.exists) << row.name;
    EXPECT_EQ(row.sizeText(), "0 bytes") << row.name;
    EXPECT_EQ(row.sizeColour, FactColour::kRed) << row.name;
    EXPECT_EQ(row.registered.text, row.selfRegistering ? "NO" : "N\\A") << row.name;
  }
}

// A 64-bit prefix: the product, a 32-bit program, finds its system files in windows\syswow64
// (what 64-bit Windows shows it under system32); the 64-bit system32 is not its folder.
TEST_F(SystemFilesTest, A64BitSystemIsReadInTheProductsView) {
  // The "#arch=win64" line in system.reg marks the prefix as 64-bit. It is written before the Env
  // is made, and the Env then gives the product a syswow64 view.
  platform::testing::writeBytes(prefix() / "system.reg",
                                "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n"
                                "#arch=win64\n");
  const std::filesystem::path syswow64 = m_tree.folder("prefix/drive_c/windows/syswow64");
  env();
  // Written to system32, which on this prefix is the 64-bit folder, so row 0, read from syswow64,
  // stays missing.
  library("ATX45.OCX", {"DllRegisterServer"});  // a 64-bit system32's copy: not the product's
  // "32-bit picture filter" is 21 bytes. The lower-case name is still found for the row spelled
  // ATX32PIC.DLL.
  platform::testing::writeBytes(syswow64 / "atx32pic.dll", "32-bit picture filter");
  EXPECT_EQ(env().productView().systemFolder, "C:\\windows\\syswow64");
  EXPECT_TRUE(env().productView().wow64);
  const SystemFileInventory inventory = inventorySystemFiles(env());
  // Row paths take productView's spelling of the folder, "C:\windows\syswow64", not
  // kSystemFileFolder.
  EXPECT_EQ(inventory.rows[0].path, "C:\\windows\\syswow64\\ATX45.OCX");
  EXPECT_FALSE(inventory.rows[0].exists);
  EXPECT_EQ(inventory.rows[25].path, "C:\\windows\\syswow64\\ATX32PIC.DLL");
  EXPECT_TRUE(inventory.rows[25].exists);
  EXPECT_EQ(inventory.rows[25].size, 21u);
}

// A component registers only where the product's 32-bit process could load it: a 32-bit x86
// image whose imported DLLs are in the product's system folder or beside it.
TEST_F(SystemFilesTest, RegistrationNeedsTheProductsMachineAndEveryImport) {
  // Each component is written under C:\Quenvale and checked there, with the folder given without a
  // final "\".
  env();
  // Plain text is enough, because an import only needs to be found by name, and MSVBVM60.DLL
  // matches the lower-case file.
  systemFile("msvbvm60.dll", "present");  // found without regard to case
  // Satisfies the HELPER.DLL import of beside.ocx, because the file sits in the component's own
  // folder.
  m_tree.file("prefix/drive_c/Quenvale/helper.dll", "beside the component");
  // The machine field 0x014C is accepted and 0x8664 gives the "not a 32-bit x86 library" reason.
  // The api-ms-win-* import counts as found with no file behind it. missing.ocx finds
  // MSVBVM60.DLL, and its reason names vb6fr.dll.
  static const struct {
    const char* name;
    std::vector<std::string> imports;
    uint16_t machine;
    bool registrable;
    const char* reason;
  } kCases[] = {
      {"none.ocx", {}, 0x014C, true, ""},
      {"system.ocx", {"MSVBVM60.DLL"}, 0x014C, true, ""},
      {"beside.ocx", {"MSVBVM60.DLL", "HELPER.DLL"}, 0x014C, true, ""},
      {"apiset.ocx", {"api-ms-win-core-synch-l1-2-0.dll"}, 0x014C, true, ""},
      {"missing.ocx",
       {"MSVBVM60.DLL", "vb6fr.dll"},
       0x014C,
       false,
       "imports vb6fr.dll, which is not found"},
      {"wide.ocx", {}, 0x8664, false, "not a 32-bit x86 library"},
  };
  // Every image exports DllRegisterServer, so only the machine field and the imports decide each
  // case.
  for (const auto& c : kCases) {
    sample::PeImageInfo info;
    info.fileVersion = {1, 0, 0, 0};
    info.exports = {"DllRegisterServer"};
    info.imports = c.imports;
    info.machine = c.machine;
    platform::testing::writeBytes(driveC() / "Quenvale" / c.name, sample::buildPeImage(info));
    const SelfRegistration checked =
        checkSelfRegistration(env(), c.name, "C:\\Quenvale", kRegisterAction, false);
    EXPECT_EQ(checked.registrable, c.registrable) << c.name;
    EXPECT_EQ(checked.reason, c.reason) << c.name;
  }
}

}  // namespace
}  // namespace veldiag::environment
