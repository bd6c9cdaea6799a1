// The environment probe: the facts start-up establishes about the installation and the machine
// before the diagnostic window is shown (General Information, Folders and System Files), as one
// value. The window shows it, the command line prints it, the diagnostic report writes it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "courses/catalogue.h"
#include "environment/font_check.h"

namespace veldiag::fileaccess {
struct Installation;
struct AccessState;
}  // namespace veldiag::fileaccess

namespace veldiag::environment {

// The colours the window gives facts: RGB(0, 200, 0), RGB(200, 0, 0), RGB(0, 0, 200); kDefault
// leaves the label's own colour.
enum class FactColour { kDefault, kGreen, kRed, kBlue };

// The window's tabs, whose problem flags make them blink.
enum ProbeTab : int { kGeneralTab = 0, kFoldersTab = 1, kDatabasesTab = 2, kSystemFilesTab = 3 };

// A label's text and colour.
struct LabelFact {
  std::string text;
  FactColour colour = FactColour::kDefault;
  bool operator==(const LabelFact&) const = default;
};

// One row of the system file grid ("File", "Registered", "File Size").
struct SystemFileRow {
  std::string path;      // the listed path, "C:\WINDOWS\system32\<name>"
  std::string name;      // column 0
  LabelFact registered;  // column 1: "YES", "NO" or "N\A"
  uint32_t size = 0;     // column 2 is size + " bytes"
  FactColour sizeColour = FactColour::kDefault;
  bool selfRegistering = false;  // from the list of self-registering components
  bool exists = false;
  std::string sizeText() const { return std::to_string(size) + " bytes"; }
};

// Facts about the host that the window has no label for (JSON only).
struct HostFacts {
  std::string system;            // /etc/os-release PRETTY_NAME
  std::string kernel;            // uname: sysname release
  std::string winePrefix;        // host path of the Wine prefix, "" when there is none
  std::string systemFolder;      // the product's system folder (Windows text)
  bool wow64 = false;            // a 64-bit system: the product's 32-bit folder and registry view
  std::string systemFolderHost;  // host path of the system folder, "" when it does not resolve
  bool systemFolderExists = false;
};

struct ProbeFacts {
  // Folders tab.
  std::string programLocation;           // AppPath
  std::string databaseLocation;          // veldrin.ini [Edition] DatabasesPath, possibly ""
  bool databaseLocationInvalid = false;  // "INVALID" shown
  std::vector<courses::CourseListRow> courses;
  // Why no course could be listed ("" when the catalogue was read): the course cipher key of the
  // settings is not a valid key.
  std::string catalogueError;
  // General Information tab.
  std::string testMakerVersion;  // "6.2", "" (no version resource), "(not installed)"
  std::string playerVersion;
  LabelFact font;             // "OKAY" / "CORRUPT"
  bool fixFontShown = false;  // the "Fix" button is shown
  FontCheck fontCheck;
  LabelFact systemPermission;  // "YES" / "NO"
  LabelFact installationType;  // "LOCAL" / "NETWORK"
  LabelFact adminRights;       // "YES" / "NO"
  std::string osVersion;       // "95" ... "WinXP/.NET Server", "Failed", ""
  // System Files tab: the 25 components, then the 34 other files.
  std::vector<SystemFileRow> systemFiles;
  // One flag per tab (ProbeTab); a set flag makes the tab blink.
  std::array<bool, 4> tabProblem{};
  HostFacts host;

  bool anyProblem() const {
    return tabProblem[0] || tabProblem[1] || tabProblem[2] || tabProblem[3];
  }
};

// The start-up notice: each stage's text ("Preparing databases . . .", ...) as it begins.
using ProbeNotify = std::function<void(std::string_view)>;

// Probes the installation and its machine, reporting each stage to notify (when set). Failures
// of single facts are facts ("NO", "Failed", "CORRUPT"), never errors.
ProbeFacts probeEnvironment(const fileaccess::Installation& installation,
                            fileaccess::AccessState& access, const ProbeNotify& notify = {});

// SetLabel: a yes/no fact as the window shows it. With greenRed, value gives yesText in green, or
// noText in red and the tab's problem flag raised (flags are only ever raised); without it the
// text is blue and no flag moves. The window and the command line paint what it returns.
LabelFact setLabel(ProbeFacts& facts, ProbeTab tab, bool value, std::string_view yesText,
                   std::string_view noText, bool greenRed);

// The font's verdict into the facts: "CORRUPT" in red with "Fix" shown and the General tab's flag
// raised, or "OKAY" in green; an OKAY after a repair leaves the button and the flag as they were.
void applyFontCheck(ProbeFacts& facts, const FontCheck& check);

// How a run of the font repair program behind "Fix" ended.
struct FontRepairRun {
  enum class End {
    kProgramMissing,  // AppPath\Ruvavure.exe is not there
    kNoRunner,        // nothing here runs Windows programs
    kNotStarted,      // starting it failed (reason)
    kExited,          // it ran and ended (exitCode), and the font was measured again (after)
  };
  End end = End::kExited;
  std::string program;  // the program's Windows path text
  std::string reason;
  int exitCode = 0;
  FontCheck after;
};
// What the window says of it beside "Fix", in green when the font is now OKAY, else in red, with
// the next step where there is one.
LabelFact fontRepairReport(const FontRepairRun& run);

// Why the Folders tab lists no subject although subjects may be installed: "" when the course
// list was read, else "none listed: <reason> (setting course_cipher_key)". The window shows it
// beside "Subject Locations:", the command line in place of the list.
std::string subjectsNotListedText(const ProbeFacts& facts);

}  // namespace veldiag::environment
