/*
 * Builds a folder shaped as a Wine prefix, making every folder, link and file through
 * platform::Env. writePrefixSample first checks that the folder is empty. It then writes the two
 * registry texts, the dosdevices drive links, a sample installation under drive_c, the system32
 * files planned by prefixSystemFiles, a font and a desktop shortcut; with damage it adds a second
 * installation and a cut-short shortcut. Each file's bytes come from a helper that depends only on
 * its inputs (systemRegText, systemFileBytes, trueTypeFont, shellLink), so the same options give
 * the same tree. Steps run in a fixed order, each report item is appended right after its file is
 * written, and the first failing step's Status is returned while what was already written stays in
 * place.
 */
#include "sample/prefix_sample.h"

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstdio>

#include "base/text.h"
#include "sample/file_writer.h"
#include "sample/pe_writer.h"
#include "sample/shell_link_writer.h"
#include "sample/truetype_writer.h"

namespace veldiag::sample {
namespace {

// A shortcut to a local file.
std::vector<uint8_t> linkTo(std::string target) {
  ShellLinkContents contents;
  contents.target = std::move(target);
  return shellLink(contents);
}

namespace fs = std::filesystem;
using Kind = SystemFileKind;

std::string lowerName(std::string_view name) { return toLower(name); }

// The exports a component carries: the class factory entries, and with registration the two
// registration entries; names sorted as the loader's lookup wants them.
std::vector<std::string> componentExports(bool registering) {
  // The four names are in ascending byte order (C < G < R < U after "Dll"), so appending the
  // registration pair keeps the whole list sorted.
  std::vector<std::string> names = {"DllCanUnloadNow", "DllGetClassObject"};
  if (registering) {
    names.push_back("DllRegisterServer");
    names.push_back("DllUnregisterServer");
  }
  return names;
}

// index is the file's position in prefixSystemFiles and only shapes the version resource, so two
// PE files with the same kind still differ. Empty and missing kinds both give an empty string; the
// caller skips missing ones, so only kEmpty reaches disk as zero bytes.
std::string systemFileBytes(const SystemFilePlan& plan, size_t index) {
  switch (plan.kind) {
    case Kind::kEmpty:
    case Kind::kMissing:
      return {};
    case Kind::kTypeLibrary: {
      // A type library's header: "MSFT", format version 2.1, then zeros.
      std::string bytes = "MSFT";
      bytes += std::string("\x02\x00\x01\x00", 4);
      // Pads with zeros to 84 bytes in all, the first 8 of which are set above.
      bytes.resize(84, '\0');
      return bytes;
    }
    case Kind::kRegistering:
    case Kind::kNotRegistering:
    case Kind::kNoExports:
      break;
  }
  // Only the three PE kinds reach here; kNoExports sets no exports at all.
  PeImageInfo info;
  info.fileVersion = {uint16_t(1 + index % 8), uint16_t(index % 3), uint16_t(100 + index), 0};
  info.companyName = "Sample Components";
  info.productName = plan.name;
  info.fileDescription = plan.name;
  info.originalFilename = plan.name;
  if (plan.kind == Kind::kRegistering) info.exports = componentExports(true);
  // equalsIgnoreCase lets the plan's spelling differ in case from the literal; any other
  // kNotRegistering name gets only the two factory exports.
  if (plan.kind == Kind::kNotRegistering) {
    // The course cipher library exports its one function; another component only the factory.
    info.exports = equalsIgnoreCase(plan.name, "stamin32.dll")
                       ? std::vector<std::string>{"DxXCrypted"}
                       : componentExports(false);
  }
  return buildPeImage(info);
}

// The registry's time stamps: the day's midnight as Unix seconds (key lines) and as a Windows
// file time in hex ("#time=" lines).
struct RegistryTime {
  int64_t unixSeconds;
  std::string fileTime;
};

RegistryTime registryTime(std::chrono::year_month_day today) {
  // sys_days counts days since 1970-01-01, so multiplying by 86400 gives midnight UTC in Unix
  // seconds; 1970-01-11 is day 10, which gives 864000.
  const int64_t seconds = int64_t(std::chrono::sys_days(today).time_since_epoch().count()) * 86400;
  // A Windows file time counts 100-nanosecond ticks from 1601, hence the shift by the seconds
  // between 1601 and 1970 and the factor of ten million.
  const uint64_t fileTime = uint64_t(seconds + 11644473600LL) * 10000000ULL;
  char hex[24];
  // Lower-case hex with no prefix or padding; 24 bytes hold the at most 16 digits of a uint64_t
  // plus the terminator.
  std::snprintf(hex, sizeof hex, "%" PRIx64, fileTime);
  return {seconds, hex};
}

// Each backslash of the key path is written twice inside the brackets. The leading newline leaves
// a blank line after the previous key's values.
std::string keyLines(const RegistryTime& time, std::string_view key) {
  return "\n[" + replaceAll(key, "\\", "\\\\") + "] " + std::to_string(time.unixSeconds) +
         "\n#time=" + time.fileTime + "\n";
}

// The parent folders are made first because dosdevices does not exist yet; either failure is
// retitled with the path that could not be made.
Status makeLink(platform::Env& env, const fs::path& target, const fs::path& link) {
  if (Status made = env.createFolders(link.parent_path()); !made) {
    return platform::retitled(made, link.parent_path().string());
  }
  if (Status made = env.createSymbolicLink(target, link); !made) {
    return platform::retitled(made, link.string());
  }
  return Status::ok();
}

// Views the byte vector as characters so the string-based atomic writer can take the binary output
// of the font and shortcut writers.
Status writeBytes(platform::Env& env, const fs::path& path, const std::vector<uint8_t>& bytes) {
  return writeFileAtomically(
      env, path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// Copies the caller's installation options and overrides only the two location fields, so both
// installations share rows, seed, courses and date; appPath "C:\Quenvale" yields databasesPath
// "C:\Quenvale\Databases".
Result<SampleReport> writeInstallation(platform::Env& env, const PrefixSampleOptions& options,
                                       const fs::path& folder, std::string_view appPath) {
  SampleOptions installation = options.installation;
  installation.installFolder = folder;
  installation.databasesPath = std::string(appPath) + "\\Databases";
  return writeSampleInstallation(env, installation);
}

}  // namespace

// Built once on the first call and returned by reference; its order, components then others, is
// the index systemFileBytes receives.
const std::vector<SystemFilePlan>& prefixSystemFiles() {
  static const std::vector<SystemFilePlan> kFiles = [] {
    // 20 components register, two do not (one without any export table), one is empty, two are
    // missing; of the other files three are missing and the type library is no PE image.
    const std::vector<std::pair<const char*, Kind>> components = {
        {"ATX45.OCX", Kind::kRegistering},    {"btn32a20.ocx", Kind::kRegistering},
        {"c1sizer.ocx", Kind::kRegistering},  {"COMDLG32.OCX", Kind::kRegistering},
        {"dao360.dll", Kind::kRegistering},   {"duzactx.dll", Kind::kRegistering},
        {"dzactx.dll", Kind::kRegistering},   {"GRAPH32.OCX", Kind::kMissing},
        {"IMACTX80.ocx", Kind::kRegistering}, {"MCI32.OCX", Kind::kRegistering},
        {"MSCOMM32.OCX", Kind::kRegistering}, {"MSINET.OCX", Kind::kRegistering},
        {"msvbvm60.dll", Kind::kRegistering}, {"MSWINSCK.OCX", Kind::kRegistering},
        {"msxml3.dll", Kind::kRegistering},   {"olch2x8.ocx", Kind::kEmpty},
        {"Spell8.ocx", Kind::kNoExports},     {"stamin32.dll", Kind::kNotRegistering},
        {"tdbg8.ocx", Kind::kRegistering},    {"THREED32.OCX", Kind::kMissing},
        {"TList7.ocx", Kind::kRegistering},   {"vsflex8l.ocx", Kind::kRegistering},
        {"vspdf8.ocx", Kind::kRegistering},   {"vsprint8.ocx", Kind::kRegistering},
        {"vsvport8.ocx", Kind::kRegistering},
    };
    const std::vector<const char*> others = {
        "ATX32PIC.DLL", "ATX45PIC.DLL", "c4fox32.dll",  "GSW32.EXE",   "GSWDLL32.DLL",
        "im8bmp.dil",   "im8dxf.dil",   "im8eps.dil",   "im8gif.dil",  "im8img.dil",
        "im8JP2.dil",   "im8jpg.dil",   "im8pcd.dil",   "im8pcx.dil",  "im8png.dil",
        "im8tga.dil",   "im8tif.dil",   "im8wmf.dil",   "im8wpg.dil",  "im8xbmp.del",
        "im8xdcx.del",  "im8xeps.del",  "im8xgif.del",  "im8xjp2.del", "im8xjpg.del",
        "im8xpcx.del",  "im8xtif.del",  "ImgMan81.dll", "msvcp71.dll", "msvcr71.dll",
        "Msvcrt.dll",   "PCDLIB32.DLL", "stamin32.tlb", "wsc32.dll",
    };
    std::vector<SystemFilePlan> files;
    for (const auto& [name, kind] : components) files.push_back({name, true, kind});
    // Other files default to kNoExports; three names become kMissing and stamin32.tlb becomes the
    // type library, each matched case-sensitively against the list's own spelling.
    for (const char* name : others) {
      Kind kind = Kind::kNoExports;
      std::string_view n = name;
      if (n == "GSW32.EXE" || n == "im8xjp2.del" || n == "PCDLIB32.DLL") kind = Kind::kMissing;
      if (n == "stamin32.tlb") kind = Kind::kTypeLibrary;
      files.push_back({name, false, kind});
    }
    return files;
  }();
  return kFiles;
}

// Every key carries the same midnight stamp derived from today, so the text depends only on the
// date.
std::string systemRegText(std::chrono::year_month_day today) {
  const RegistryTime time = registryTime(today);
  std::string out = "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n#arch=win32\n";
  out += keyLines(time, "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders");
  out += "\"Common Desktop\"=\"C:\\\\users\\\\Public\\\\Desktop\"\n";
  out += keyLines(time, "Software\\Microsoft\\Windows NT\\CurrentVersion");
  out += "\"CSDVersion\"=\"Service Pack 3\"\n";
  out += "\"CurrentBuild\"=\"2600\"\n";
  out += "\"CurrentBuildNumber\"=\"2600\"\n";
  out += "\"CurrentType\"=\"Uniprocessor Free\"\n";
  out += "\"CurrentVersion\"=\"5.1\"\n";
  out += "\"SystemRoot\"=\"C:\\\\windows\"\n";
  out += keyLines(time, "System\\CurrentControlSet\\Control\\ProductOptions");
  out += "\"ProductType\"=\"WinNT\"\n";
  out += keyLines(time, "System\\CurrentControlSet\\Control\\Windows");
  // A dword value, separate from the string CSDVersion under the Windows NT key; the test expects
  // 0x300 from it.
  out += "\"CSDVersion\"=dword:00000300\n";
  return out;
}

std::string userRegText(std::chrono::year_month_day today) {
  const RegistryTime time = registryTime(today);
  std::string out =
      "WINE REGISTRY Version 2\n;; All keys relative to \\\\User\\\\S-1-5-21-0-0-0-1000\n\n"
      "#arch=win32\n";
  out += keyLines(time, "Software\\Wine");
  out += "\"Version\"=\"winxp\"\n";
  return out;
}

Result<PrefixSampleReport> writePrefixSample(platform::Env& env,
                                             const PrefixSampleOptions& options) {
  const fs::path& root = options.prefixFolder;
  // The emptiness check and the course limit both run before the first write, so a refused call
  // leaves the folder as it was.
  VELDIAG_RETURN_IF_ERROR(checkEmptyFolder(env, root));
  if (options.installation.courseCount > maxSampleCourses()) {
    return Status::invalidArgument("a sample installation holds at most " +
                                   std::to_string(maxSampleCourses()) + " courses");
  }
  PrefixSampleReport report;
  const fs::path driveC = root / "drive_c";

  // The registry first: a folder with system.reg is a prefix even when a later step fails.
  const auto today = options.installation.today;
  VELDIAG_RETURN_IF_ERROR(writeFileAtomically(env, root / "system.reg", systemRegText(today)));
  report.items.push_back({"registry (Windows XP, 5.1 build 2600)", root / "system.reg"});
  VELDIAG_RETURN_IF_ERROR(writeFileAtomically(env, root / "user.reg", userRegText(today)));
  report.items.push_back({"registry", root / "user.reg"});
  // The link target "../drive_c" is resolved from dosdevices, so c: reaches root/drive_c wherever
  // the prefix folder sits.
  VELDIAG_RETURN_IF_ERROR(makeLink(env, "../drive_c", root / "dosdevices" / "c:"));
  report.items.push_back({"drive C", root / "dosdevices" / "c:"});
  VELDIAG_RETURN_IF_ERROR(makeLink(env, "/", root / "dosdevices" / "z:"));
  report.items.push_back({"drive Z", root / "dosdevices" / "z:"});

  // The Result is checked by hand because its value is moved into the report.
  auto installation = writeInstallation(env, options, driveC / "Quenvale", "C:\\Quenvale");
  if (!installation) return installation.status();
  report.installation = std::move(*installation);

  const fs::path system32 = driveC / "windows" / "system32";
  const auto& files = prefixSystemFiles();
  // i runs over the whole plan, missing entries included, so a file's version depends on its plan
  // position, not on how many files came before it.
  for (size_t i = 0; i < files.size(); ++i) {
    // Missing plans are neither written nor counted in systemFilesWritten.
    if (files[i].kind == Kind::kMissing) continue;
    VELDIAG_RETURN_IF_ERROR(writeFileAtomically(env, system32 / lowerName(files[i].name),
                                                systemFileBytes(files[i], i)));
    ++report.systemFilesWritten;
  }
  report.items.push_back({"system files", system32});

  TrueTypeFontDesign font;
  font.family = "Quenvale";
  // Damage changes only the advance of "T"; the family name stays the same.
  if (options.damage) font.advanceOfT = kDamagedAdvanceOfT;
  VELDIAG_RETURN_IF_ERROR(writeBytes(env, root / kPrefixFontFile, trueTypeFont(font)));
  report.items.push_back(
      {options.damage ? "font (damaged: \"T\" 1008 twips wide at 12 pt)" : "font",
       root / kPrefixFontFile});

  VELDIAG_RETURN_IF_ERROR(
      writeBytes(env, root / kPrefixShortcut, linkTo("C:\\Quenvale\\veldrin.exe")));
  report.items.push_back({"shortcut to C:\\Quenvale\\veldrin.exe", root / kPrefixShortcut});

  if (options.damage) {
    auto second = writeInstallation(env, options, driveC / "Program Files" / "Quenvale",
                                    "C:\\Program Files\\Quenvale");
    if (!second) return second.status();
    report.secondInstallation = std::move(*second);
    report.items.push_back({"second installation", driveC / "Program Files" / "Quenvale"});
    // A shortcut to it, cut off halfway through what follows its 76-byte header, so its target
    // cannot be read.
    std::vector<uint8_t> link = linkTo("C:\\Program Files\\Quenvale\\veldrin.exe");
    constexpr size_t kHeaderSize = 76;
    // A 200-byte link keeps 76 + 62 = 138 bytes; a link no longer than its header is written
    // whole.
    if (link.size() > kHeaderSize) link.resize(kHeaderSize + (link.size() - kHeaderSize) / 2);
    VELDIAG_RETURN_IF_ERROR(writeBytes(env, root / kPrefixBrokenShortcut, link));
    report.items.push_back({"shortcut (damaged: cut short)", root / kPrefixBrokenShortcut});
  }
  // The file system is synced once, after every file is in place.
  VELDIAG_RETURN_IF_ERROR(syncFileSystemOf(env, root));
  return report;
}

}  // namespace veldiag::sample
