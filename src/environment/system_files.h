// The system file inventory: the ActiveX controls, runtime libraries and image filters the
// product relies on in the Windows system folder, each looked at for its presence, its size and,
// for the components, whether it registers itself. The result is the System Files grid
// ("File", "Registered", "File Size") as rows the window, the command line and the report read.
//
// Registration is judged from the file's own bytes (environment/pe_exports.h): a library counts
// as self-registering when its PE export table names the registration function. Nothing is
// loaded, and nothing is ever called: the registration itself is refused on this host.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "environment/probe.h"
#include "platform/env.h"

namespace veldiag::environment {

// The folder the built-in lists name, as the product spells it. The product is a 32-bit program:
// on a 64-bit system Windows shows it the 32-bit system folder under this name, so the files are
// read from the product's view of it (Env::productView).
inline constexpr std::string_view kSystemFileFolder = "C:\\WINDOWS\\system32\\";

// What the registration check is asked to do.
inline constexpr int kRegisterAction = 80000;
inline constexpr int kUnregisterAction = 80001;

// The full paths of the self-registering components (25) or of the other files (34), in the
// grid's order, in systemFolder (Windows text with or without a final separator; the product's
// view by default, kSystemFileFolder as the lists spell it).
std::vector<std::string> systemFileList(bool selfRegistering,
                                        std::string_view systemFolder = kSystemFileFolder);

struct SystemFileInfo {
  std::string name;          // the text after the last "\" of the path
  uint32_t size = 0;         // the file's length (its low 32 bits); 0 when missing
  bool registrable = false;  // exports the registration function; false when missing
  bool exists = false;
};

// The file at path (Windows path text, resolved through env).
SystemFileInfo readSystemFileInfo(platform::Env& env, std::string_view path);

// The outcome of a registration check: whether the library has the entry point for the action,
// and why the check was refused ("" when it was not).
struct SelfRegistration {
  bool registrable = false;
  std::string refusal;
  // Why a component that was read is not registrable ("" when it is): no entry point, another
  // machine type, a DLL it imports that is not found.
  std::string reason;
};

// Whether folder + fileName (Windows path text; a missing trailing "\" is added) could register
// itself in the product's 32-bit process, read from its own file (it is never loaded: a 64-bit
// program cannot load a 32-bit component, and loading runs the component's code): it exports
// "DllRegisterServer" (action kRegisterAction) or "DllUnregisterServer" (kUnregisterAction), it
// is a 32-bit x86 image, and every DLL its import directory names is found in the product's
// system folder (Env::productView) or beside the component, as the loader would look for it
// (the loader's virtual API sets, "api-ms-win-*" and "ext-ms-*", count as found). Any other action
// finds no entry point. doIt asks to call the entry point as well, which is refused (registrable
// false, refusal says why) without looking at the file.
SelfRegistration checkSelfRegistration(platform::Env& env, std::string_view fileName,
                                       std::string_view folder, int action, bool doIt);

// The grid's rows: the 25 components, then the 34 other files.
struct SystemFileInventory {
  std::vector<SystemFileRow> rows;
  // The System Files tab blinks: a component is not registrable or has no bytes. Files of the
  // second list never set it.
  bool problem = false;
};

// Whether a row makes the System Files tab blink: a self-registering component that does not
// register or whose size is shown red (missing or empty). The other files' red sizes never do.
bool flagsSystemFilesTab(const SystemFileRow& row);

SystemFileInventory inventorySystemFiles(platform::Env& env);

// The product's system folder as the host reports it: "C:\windows\system32", or on a 64-bit
// system "C:\windows\syswow64" (Env::productView), found through the drive map like any other
// path.
std::string systemDirectory(platform::Env& env);

}  // namespace veldiag::environment
