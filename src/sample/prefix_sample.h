// `veldiag sample DIR --prefix`: a whole Windows machine in a folder, shaped as a Wine prefix, so
// that `WINEPREFIX=DIR veldiag probe` finds and probes everything through the paths a real
// prefix offers:
//
//   dosdevices/c:  -> ../drive_c          dosdevices/z: -> /   (relative and absolute links)
//   drive_c/Quenvale/                     the sample installation (sample_installation.h), its
//                                         veldrin.ini naming C:\Quenvale\Databases
//   drive_c/windows/system32/             the system files the inventory lists, as PE images:
//                                         most components export DllRegisterServer, some do not,
//                                         one is empty, some files of both lists are missing
//   drive_c/windows/Fonts/quenvale.ttf    a TrueType font of the family "Quenvale"
//   drive_c/users/Public/Desktop/Quenvale.lnk   a shortcut to C:\Quenvale\veldrin.exe
//   system.reg, user.reg                  the registry as Wine keeps it, naming Windows XP
//                                         (CurrentVersion 5.1, build 2600)
//
// With damage: the font's "T" is wider than 1000 twips at 12 pt, a second installation sits in
// drive_c/Program Files/Quenvale, and a second desktop shortcut is cut short so that its target
// cannot be read. Everything is deterministic for the same options; every file is written whole
// or not at all (file_writer.h); DIR must be new or empty.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "sample/sample_installation.h"

namespace veldiag::sample {

// What a system file of the sample machine is.
enum class SystemFileKind {
  kRegistering,     // a PE image whose exports name DllRegisterServer
  kNotRegistering,  // a PE image with exports, but not DllRegisterServer
  kNoExports,       // a PE image without an export table
  kTypeLibrary,     // not a PE image at all
  kEmpty,           // zero bytes
  kMissing,         // not written
};

struct SystemFilePlan {
  std::string name;        // as the inventory lists it; written in lower case, as Wine names files
  bool component = false;  // one of the 25 self-registering components
  SystemFileKind kind = SystemFileKind::kNoExports;
};

// The 25 components, then the 34 other files, in the inventory's order.
const std::vector<SystemFilePlan>& prefixSystemFiles();

struct PrefixSampleOptions {
  std::filesystem::path prefixFolder;  // must not exist, or be an empty folder
  // The installation (installFolder and databasesPath are set by the writer); its plantDamage
  // is left as given.
  SampleOptions installation;
  bool damage = false;
};

struct PrefixItem {
  std::string what;  // "font", "shortcut", "system.reg", ...
  std::filesystem::path path;
};

struct PrefixSampleReport {
  SampleReport installation;                       // drive_c/Quenvale
  std::optional<SampleReport> secondInstallation;  // drive_c/Program Files/Quenvale (damage)
  std::vector<PrefixItem> items;                   // what else was written, in writing order
  size_t systemFilesWritten = 0;
};

inline constexpr const char* kPrefixFontFile = "drive_c/windows/Fonts/quenvale.ttf";
inline constexpr const char* kPrefixShortcut = "drive_c/users/Public/Desktop/Quenvale.lnk";
inline constexpr const char* kPrefixBrokenShortcut =
    "drive_c/users/Public/Desktop/Quenvale (Program Files).lnk";
// "T" in font units at 1000 units per em: 4200 gives 50.4 pt at 12 pt, 1008 twips.
inline constexpr uint16_t kDamagedAdvanceOfT = 4200;

// kInvalidArgument when prefixFolder holds anything; otherwise the first failure of a writer,
// naming its path. Every file, folder and link is made through env.
Result<PrefixSampleReport> writePrefixSample(platform::Env& env,
                                             const PrefixSampleOptions& options);

// The texts of the registry files.
std::string systemRegText(std::chrono::year_month_day today);
std::string userRegText(std::chrono::year_month_day today);

}  // namespace veldiag::sample
