/*
 * Turns environment::ProbeFacts into the probe's two outputs: aligned text and an ordered JSON
 * document. probeText walks the General Information, Folders and System Files tabs in the window's
 * order. Each section opens with heading and each fact goes through factLine, while a Painter adds
 * ANSI colour only when colour was asked for and the fact's colour is not the default. The System
 * Files tab gets two summaryLine counts and, with all, the systemFileGrid. probeJson builds the
 * four tabs, the seven General facts, the folders, one object per system file, the host and
 * discovery, using factJson for label/text/colour/flag objects and colourJson for RGB text.
 */
#include "cli/probe_render.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstddef>

#include "environment/system_files.h"

namespace veldiag::cli {
namespace {

using environment::FactColour;
using environment::LabelFact;
using environment::ProbeFacts;
using environment::SystemFileRow;

// The window's label texts, exactly as designed (the player's label ends in a blank; the padding
// that lines the values up swallows it in the text, the JSON keeps it).
constexpr const char* kTestMakerLabel = "Veldrin Version:";
constexpr const char* kPlayerLabel = "Quengame Version: ";
constexpr const char* kFontLabel = "Quenvale Font:";
constexpr const char* kPermissionLabel = "Permission to System32:";
constexpr const char* kAdminLabel = "Admin Rights:";
constexpr const char* kOsLabel = "OS Version:";
constexpr const char* kInstallTypeLabel = "Installation Type:";
constexpr const char* kProgramLabel = "Program Location:";
constexpr const char* kDatabaseLabel = "Database Location:";
constexpr const char* kSubjectsLabel = "Subject Locations:";
constexpr const char* kInvalidText = "INVALID";
// Only the first two headers get a computed column width in systemFileGrid; "File Size" is the
// last column and is printed unpadded.
constexpr const char* kSystemFileHeaders[3] = {"File", "Registered", "File Size"};

// 23 letters plus two blanks, so with factLine's two-space indent every value starts at column 27;
// "Admin Rights:" (13 letters) gets 12 blanks of padding.
constexpr size_t kLabelWidth = 25;  // the longest label, "Permission to System32:", and two

// Foreground SGR codes only; kDefault yields the empty text, though Painter never asks for it
// because it returns default-coloured text before calling ansi.
const char* ansi(FactColour colour) {
  switch (colour) {
    case FactColour::kGreen:
      return "\033[32m";
    case FactColour::kRed:
      return "\033[31m";
    case FactColour::kBlue:
      return "\033[34m";
    case FactColour::kDefault:
      break;
  }
  return "";
}

// Holds the colour switch once per render, so every helper colours, or leaves plain, the same way.
class Painter {
 public:
  explicit Painter(bool on) : m_on(on) {}
  std::string operator()(std::string_view text, FactColour colour) const {
    if (!m_on || colour == FactColour::kDefault) return std::string(text);
    // The trailing reset ends the colour right after the text, so the padding and separators that
    // follow stay uncoloured.
    return fmt::format("{}{}\033[0m", ansi(colour), text);
  }
  // text padded to width before it is coloured, so the columns stay aligned.
  std::string padded(std::string_view text, size_t width, FactColour colour) const {
    // The plain text is padded first so the width counts only visible characters; padding the
    // coloured text would count the escape codes and shift the columns. Example: "NO" at width 10
    // becomes the coloured "NO" plus 8 blanks, and a text longer than width gets no blanks.
    std::string cell = fmt::format("{:<{}}", text, width);
    if (!m_on || colour == FactColour::kDefault) return cell;
    std::string shown = (*this)(text, colour);
    return shown + std::string(cell.size() - text.size(), ' ');
  }

 private:
  bool m_on;
};

std::string factLine(std::string_view label, std::string_view value) {
  // The label is padded to kLabelWidth, which absorbs the player label's own trailing blank.
  // Trailing blanks are then stripped, so an empty value leaves "  Veldrin Version:" with nothing
  // after it.
  std::string line = fmt::format("  {:<{}}{}", label, kLabelWidth, value);
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line + "\n";
}

// tab indexes both kProbeTabCaptions and facts.tabProblem; a tab that would blink gets a red
// "(blinks)" two blanks after its caption.
std::string heading(const ProbeFacts& facts, int tab, const Painter& paint) {
  std::string line = kProbeTabCaptions[tab];
  if (facts.tabProblem[size_t(tab)]) line += "  " + paint("(blinks)", FactColour::kRed);
  return line + "\n";
}

// An unmeasured font with no error gives no detail at all, and probeText then adds nothing after
// the value. {:g} prints a whole width such as 1008 without decimals.
std::string fontDetail(const environment::FontCheck& check) {
  if (!check.measured) {
    return check.error.empty() ? "" : fmt::format("(not measured: {})", check.error);
  }
  std::string detail = fmt::format("(\"T\" is {:g} twips", check.widthTwips);
  if (!check.file.empty()) detail += " in " + check.file;
  if (check.substitute) detail += fmt::format(", a substitute: {}", check.family);
  return detail + ")";
}

// Counts only the rows of one list, with the components when components is true and the other
// files otherwise. A missing row is counted as missing, never as of zero length, even though its
// size is 0.
std::string summaryLine(const std::vector<SystemFileRow>& rows, bool components,
                        const Painter& paint) {
  size_t listed = 0, yes = 0, no = 0, missing = 0, empty = 0;
  bool flags = false, redSize = false;
  for (const SystemFileRow& row : rows) {
    if (row.selfRegistering != components) continue;
    ++listed;
    if (row.registered.text == "YES") ++yes;
    if (row.registered.text == "NO") ++no;
    if (!row.exists) {
      ++missing;
    } else if (row.size == 0) {
      ++empty;
    }
    flags = flags || environment::flagsSystemFilesTab(row);
    // Any row of size 0, missing rows included, turns the other-files summary red; the components'
    // summary instead turns red when any component row flags the tab.
    redSize = redSize || row.size < 1;
  }
  std::string text;
  FactColour colour;
  if (components) {
    text = fmt::format(
        "Self-registering components: {} listed, {} registered, {} not registered, {} missing, "
        "{} of zero length",
        listed, yes, no, missing, empty);
    // Red when a component flags the tab, else green. With the sample's four components this gives
    // "4 listed, 1 registered, 3 not registered, 1 missing, 1 of zero length" in red.
    colour = flags ? FactColour::kRed : FactColour::kGreen;
  } else {
    text = fmt::format("Other files: {} listed, {} missing, {} of zero length", listed, missing,
                       empty);
    colour = redSize ? FactColour::kRed : FactColour::kBlue;
  }
  return "  " + paint(text, colour) + "\n";
}

// Column widths are the larger of each header and its longest cell. For example, "ATX32PIC.DLL"
// (12) beats "File" (4), and "Registered" (10) beats any "YES", "NO" or "N\A".
std::string systemFileGrid(const std::vector<SystemFileRow>& rows, const Painter& paint) {
  size_t widths[2] = {std::string_view(kSystemFileHeaders[0]).size(),
                      std::string_view(kSystemFileHeaders[1]).size()};
  for (const SystemFileRow& row : rows) {
    widths[0] = std::max(widths[0], row.name.size());
    widths[1] = std::max(widths[1], row.registered.text.size());
  }
  std::string out = fmt::format("    {:<{}}  {:<{}}  {}\n", kSystemFileHeaders[0], widths[0],
                                kSystemFileHeaders[1], widths[1], kSystemFileHeaders[2]);
  for (const SystemFileRow& row : rows) {
    // The registered cell goes through padded, so its colour codes do not push the size column out
    // of line.
    out += fmt::format("    {:<{}}  {}  {}\n", row.name, widths[0],
                       paint.padded(row.registered.text, widths[1], row.registered.colour),
                       paint(row.sizeText(), row.sizeColour));
  }
  return out;
}

// An RGB triple as text; kDefault becomes JSON null, which is how uncoloured facts appear.
nlohmann::ordered_json colourJson(FactColour colour) {
  switch (colour) {
    case FactColour::kGreen:
      return "0,200,0";
    case FactColour::kRed:
      return "200,0,0";
    case FactColour::kBlue:
      return "0,0,200";
    case FactColour::kDefault:
      break;
  }
  return nullptr;
}

// ordered_json keeps the keys in this order: label, text, colour, flag.
nlohmann::ordered_json factJson(std::string_view label, const LabelFact& fact, bool flag) {
  return {
      {"label", label}, {"text", fact.text}, {"colour", colourJson(fact.colour)}, {"flag", flag}};
}

// A fact of the window's coloured yes/no display flags its tab exactly when it is red.
nlohmann::ordered_json colouredFactJson(std::string_view label, const LabelFact& fact) {
  return factJson(label, fact, fact.colour == FactColour::kRed);
}

}  // namespace

std::string probeText(const ProbeFacts& facts, const ProbeTextOptions& options) {
  Painter paint(options.colour);
  // Colours a LabelFact's text by its own colour; the plain-string facts (versions, OS, locations)
  // go to factLine uncoloured.
  auto value = [&](const LabelFact& fact) { return paint(fact.text, fact.colour); };
  std::string out;

  out += heading(facts, environment::kGeneralTab, paint);
  out += factLine(kTestMakerLabel, facts.testMakerVersion);
  out += factLine(kPlayerLabel, facts.playerVersion);
  std::string font = value(facts.font);
  // "[Fix]" comes right after the value and before the measurement detail, giving for example
  // "CORRUPT  [Fix]  (\"T\" is 1008 twips in ...)".
  if (facts.fixFontShown) font += "  [Fix]";
  std::string detail = fontDetail(facts.fontCheck);
  if (!detail.empty()) font += "  " + detail;
  out += factLine(kFontLabel, font);
  out += factLine(kPermissionLabel, value(facts.systemPermission));
  out += factLine(kAdminLabel, value(facts.adminRights));
  out += factLine(kOsLabel, facts.osVersion);
  out += factLine(kInstallTypeLabel, value(facts.installationType));

  // A blank line separates the sections.
  out += "\n" + heading(facts, environment::kFoldersTab, paint);
  out += factLine(kProgramLabel, facts.programLocation);
  std::string database = facts.databaseLocation;
  if (facts.databaseLocationInvalid) {
    // With an empty location, no separating blanks are added, so the red INVALID stands alone
    // after the label's padding.
    database += (database.empty() ? "" : "  ") + paint(kInvalidText, FactColour::kRed);
  }
  out += factLine(kDatabaseLabel, database);
  // An explanation from subjectsNotListedText takes precedence over any course rows and is shown
  // in red in their place.
  if (const std::string why = environment::subjectsNotListedText(facts); !why.empty()) {
    out += factLine(kSubjectsLabel, paint(why, FactColour::kRed));
  } else if (facts.courses.empty()) {
    out += factLine(kSubjectsLabel, "(none installed)");
  } else {
    // The label stands alone, its padding stripped, and the rows follow. The subject column is as
    // wide as its header or its longest subject, so "Pre-Algebra&Basic Math" (22) puts the
    // locations two blanks after 22 columns.
    out += factLine(kSubjectsLabel, "");
    size_t width = courses::kCourseListHeaders[0].size();
    for (const auto& row : facts.courses) width = std::max(width, row.subject.size());
    out += fmt::format("    {:<{}}  {}\n", courses::kCourseListHeaders[0], width,
                       courses::kCourseListHeaders[1]);
    for (const auto& row : facts.courses) {
      out += fmt::format("    {:<{}}  {}\n", row.subject, width, row.location);
    }
  }

  out += "\n" + heading(facts, environment::kSystemFilesTab, paint);
  // The components' summary comes before the other files'; the grid follows only with all.
  out += summaryLine(facts.systemFiles, true, paint);
  out += summaryLine(facts.systemFiles, false, paint);
  if (options.all) out += systemFileGrid(facts.systemFiles, paint);
  return out;
}

nlohmann::ordered_json probeJson(const ProbeFacts& facts, const std::string& installation,
                                 const std::vector<std::string>& candidates,
                                 const std::vector<UnreadableShortcut>& unreadableShortcuts) {
  using Json = nlohmann::ordered_json;
  Json tabs = Json::array();
  // All four tabs are listed, Databases included, even though the text shows no section for it.
  for (int i = 0; i < 4; ++i) {
    tabs.push_back(
        {{"index", i}, {"caption", kProbeTabCaptions[i]}, {"blinks", facts.tabProblem[size_t(i)]}});
  }
  const environment::FontCheck& check = facts.fontCheck;
  // The font starts as a coloured fact, so its flag is set when it is red; the FontCheck
  // measurements are then appended after the four base keys.
  Json font = colouredFactJson(kFontLabel, facts.font);
  font["fix_shown"] = facts.fixFontShown;
  font["measured"] = check.measured;
  font["width_twips"] = check.widthTwips;
  font["file"] = check.file;
  font["family"] = check.family;
  font["substitute"] = check.substitute;
  font["error"] = check.error;

  // Same order as the text. The versions and the OS are wrapped with kDefault, so their colour is
  // null and their flag false.
  Json general = Json::array({
      factJson(kTestMakerLabel, {facts.testMakerVersion, FactColour::kDefault}, false),
      factJson(kPlayerLabel, {facts.playerVersion, FactColour::kDefault}, false),
      font,
      colouredFactJson(kPermissionLabel, facts.systemPermission),
      colouredFactJson(kAdminLabel, facts.adminRights),
      factJson(kOsLabel, {facts.osVersion, FactColour::kDefault}, false),
      // A neutral fact: blue whatever its value, never a flag.
      factJson(kInstallTypeLabel, facts.installationType, false),
  });

  Json courses = Json::array();
  for (const auto& row : facts.courses) {
    courses.push_back({{"subject", row.subject}, {"location", row.location}});
  }
  // The database location is uncoloured, but its flag and the extra "invalid" key both carry
  // databaseLocationInvalid.
  Json database = factJson(kDatabaseLabel, {facts.databaseLocation, FactColour::kDefault},
                           facts.databaseLocationInvalid);
  database["invalid"] = facts.databaseLocationInvalid;
  Json folders = {
      {"program_location", factJson(kProgramLabel, {facts.programLocation}, false)},
      {"database_location", database},
      {"subject_locations", courses},
      {"subject_locations_error", environment::subjectsNotListedText(facts)},
  };

  Json files = Json::array();
  // Each row's flag comes from flagsSystemFilesTab, the same test that turns the components'
  // summary red.
  for (const SystemFileRow& row : facts.systemFiles) {
    files.push_back({
        {"file", row.name},
        {"path", row.path},
        {"self_registering", row.selfRegistering},
        {"exists", row.exists},
        {"registered",
         {{"text", row.registered.text}, {"colour", colourJson(row.registered.colour)}}},
        {"size", row.size},
        {"size_text", row.sizeText()},
        {"size_colour", colourJson(row.sizeColour)},
        {"flag", environment::flagsSystemFilesTab(row)},
    });
  }

  Json shortcuts = Json::array();
  for (const UnreadableShortcut& s : unreadableShortcuts) {
    shortcuts.push_back({{"path", s.path}, {"reason", s.reason}});
  }
  return {
      {"installation", installation},
      {"problem", facts.anyProblem()},
      {"tabs", tabs},
      {"general", general},
      {"folders", folders},
      {"system_files", files},
      {"host",
       {{"system", facts.host.system},
        {"kernel", facts.host.kernel},
        {"wine_prefix", facts.host.winePrefix},
        {"system_folder", facts.host.systemFolderHost},
        {"system_folder_windows", facts.host.systemFolder},
        // Which view of a 64-bit system the facts were read in: the product's 32-bit one.
        {"product_view", facts.host.wow64 ? "32-bit (WOW64: syswow64, Wow6432Node)"
                                          : "native (system32, the registry as it is)"}}},
      {"discovery", {{"candidates", candidates}, {"unreadable_shortcuts", shortcuts}}},
  };
}

}  // namespace veldiag::cli
