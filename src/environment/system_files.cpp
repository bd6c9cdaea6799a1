// See system_files.h.
#include "environment/system_files.h"

#include <array>

#include "base/text.h"
#include "environment/pe_exports.h"
#include "environment/pe_image.h"
#include "fileaccess/path_routines.h"

namespace veldiag::environment {
namespace {

// The self-registering components: each row reads YES or NO for registration, and any red row
// raises the System Files tab.
constexpr std::array<std::string_view, 25> kSelfRegisteringFiles = {
    "ATX45.OCX",    "btn32a20.ocx", "c1sizer.ocx",  "COMDLG32.OCX", "dao360.dll",
    "duzactx.dll",  "dzactx.dll",   "GRAPH32.OCX",  "IMACTX80.ocx", "MCI32.OCX",
    "MSCOMM32.OCX", "MSINET.OCX",   "msvbvm60.dll", "MSWINSCK.OCX", "msxml3.dll",
    "olch2x8.ocx",  "Spell8.ocx",   "stamin32.dll", "tdbg8.ocx",    "THREED32.OCX",
    "TList7.ocx",   "vsflex8l.ocx", "vspdf8.ocx",   "vsprint8.ocx", "vsvport8.ocx",
};

// Files that are only listed: their registration always reads N\A, and they never raise a flag.
constexpr std::array<std::string_view, 34> kOtherFiles = {
    "ATX32PIC.DLL", "ATX45PIC.DLL", "c4fox32.dll",  "GSW32.EXE",    "GSWDLL32.DLL", "im8bmp.dil",
    "im8dxf.dil",   "im8eps.dil",   "im8gif.dil",   "im8img.dil",   "im8JP2.dil",   "im8jpg.dil",
    "im8pcd.dil",   "im8pcx.dil",   "im8png.dil",   "im8tga.dil",   "im8tif.dil",   "im8wmf.dil",
    "im8wpg.dil",   "im8xbmp.del",  "im8xdcx.del",  "im8xeps.del",  "im8xgif.del",  "im8xjp2.del",
    "im8xjpg.del",  "im8xpcx.del",  "im8xtif.del",  "ImgMan81.dll", "msvcp71.dll",  "msvcr71.dll",
    "Msvcrt.dll",   "PCDLIB32.DLL", "stamin32.tlb", "wsc32.dll",
};

// The reason checkSelfRegistration gives whenever it is asked to actually register.
constexpr std::string_view kRegistrationRefusal =
    "a library's registration function cannot be called on this host";

// Builds one grid row. A missing file keeps size 0 and is not registrable, so a self-registering
// row shows NO with its size in red.
SystemFileRow rowOf(platform::Env& env, std::string_view path, bool selfRegistering) {
  const SystemFileInfo info = readSystemFileInfo(env, path);
  SystemFileRow row;
  row.path = std::string(path);
  row.name = info.name;
  row.size = info.size;
  row.selfRegistering = selfRegistering;
  row.exists = info.exists;
  if (selfRegistering) {
    row.registered =
        info.registrable ? LabelFact{"YES", FactColour::kGreen} : LabelFact{"NO", FactColour::kRed};
  } else {
    row.registered = LabelFact{"N\\A", FactColour::kGreen};
  }
  // A zero length is red. It only raises a flag on self-registering rows.
  row.sizeColour = info.size < 1 ? FactColour::kRed : FactColour::kBlue;
  return row;
}

}  // namespace

// Joins each name onto the folder, adding one separator when needed. For example,
// "C:\WINDOWS\system32" and "ATX45.OCX" give "C:\WINDOWS\system32\ATX45.OCX". An empty folder
// leaves bare names.
std::vector<std::string> systemFileList(bool selfRegistering, std::string_view systemFolder) {
  std::string folder(systemFolder);
  if (!folder.empty() && folder.back() != '\\') folder += '\\';
  std::vector<std::string> paths;
  auto add = [&](const auto& names) {
    for (std::string_view name : names) paths.push_back(folder + std::string(name));
  };
  if (selfRegistering) {
    add(kSelfRegisteringFiles);
  } else {
    add(kOtherFiles);
  }
  return paths;
}

SystemFileInfo readSystemFileInfo(platform::Env& env, std::string_view path) {
  SystemFileInfo info;
  info.name = fileaccess::FileNameOf(path, true);
  // A missing file returns only its name, with exists, size and registrable left at their
  // defaults.
  if (!fileaccess::FileExists(env, path)) return info;
  info.exists = true;
  Result<platform::FileFacts> facts = env.facts(path);
  // The grid shows a 32-bit length, as the product's file length function gives it.
  if (facts) info.size = static_cast<uint32_t>(facts->length);
  info.registrable =
      checkSelfRegistration(env, info.name, fileaccess::FolderOf(env, path), kRegisterAction, false)
          .registrable;
  return info;
}

// Judges from the file alone whether its registration entry could be called. It never runs that
// entry, and when doIt is set it only returns the refusal. An unknown action, an unresolvable path
// or an unreadable image returns a default-constructed result.
SelfRegistration checkSelfRegistration(platform::Env& env, std::string_view fileName,
                                       std::string_view folder, int action, bool doIt) {
  if (doIt) return SelfRegistration{false, std::string(kRegistrationRefusal), ""};
  std::string_view entryPoint;
  if (action == kRegisterAction) {
    entryPoint = kRegisterExport;
  } else if (action == kUnregisterAction) {
    entryPoint = kUnregisterExport;
  } else {
    return SelfRegistration{};
  }
  std::string prefix(folder);
  if (!prefix.empty() && prefix.back() != '\\') prefix += '\\';
  Result<std::filesystem::path> hostPath = env.resolve(prefix + std::string(fileName));
  if (!hostPath) return SelfRegistration{};
  Result<ComponentImage> component = readComponent(env, *hostPath, entryPoint);
  if (!component) return SelfRegistration{};
  SelfRegistration result;
  // The checks run in order, and the first one that fails gives the reason: the export, then the
  // x86 machine type, then a readable import table.
  if (!component->exportsEntry) {
    result.reason = "no " + std::string(entryPoint) + " export";
  } else if (component->machine != kMachineI386) {
    result.reason = "not a 32-bit x86 library";
  } else if (!component->importsReadable) {
    result.reason = "its import table is damaged";
  } else {
    std::string systemFolder = env.productView().systemFolder;
    if (!systemFolder.empty() && systemFolder.back() != '\\') systemFolder += '\\';
    for (const std::string& dll : component->importedDlls) {
      // Names starting with these prefixes are skipped rather than looked for as files.
      if (startsWithIgnoreCase(dll, "api-ms-win-") || startsWithIgnoreCase(dll, "ext-ms-")) {
        continue;
      }
      // An import counts as found either in the product's system folder or beside the library
      // itself. The first one found in neither place ends the search.
      if (!fileaccess::FileExists(env, systemFolder + dll) &&
          !fileaccess::FileExists(env, prefix + dll)) {
        result.reason = "imports " + dll + ", which is not found";
        break;
      }
    }
  }
  // The library is registrable exactly when no check left a reason.
  result.registrable = result.reason.empty();
  return result;
}

// Only self-registering rows can raise the tab, and a red registration or red size is enough.
bool flagsSystemFilesTab(const SystemFileRow& row) {
  return row.selfRegistering &&
         (row.registered.colour == FactColour::kRed || row.sizeColour == FactColour::kRed);
}

SystemFileInventory inventorySystemFiles(platform::Env& env) {
  SystemFileInventory inventory;
  // The lists' own spelling, unless the product sees another folder under that name.
  const platform::ProductView view = env.productView();
  // Under wow64 the folder the product sees is used. Otherwise the lists keep their own folder
  // spelling.
  const std::string folder = view.wow64 ? view.systemFolder : std::string(kSystemFileFolder);
  for (const std::string& path : systemFileList(true, folder)) {
    SystemFileRow row = rowOf(env, path, true);
    if (flagsSystemFilesTab(row)) inventory.problem = true;
    inventory.rows.push_back(std::move(row));
  }
  // The other files come after the 25 components and never set the problem flag.
  for (const std::string& path : systemFileList(false, folder))
    inventory.rows.push_back(rowOf(env, path, false));
  return inventory;
}

std::string systemDirectory(platform::Env& env) { return env.productView().systemFolder; }

}  // namespace veldiag::environment
