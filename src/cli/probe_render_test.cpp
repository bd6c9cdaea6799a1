// What `veldiag probe` prints for given facts: the window's labels in the window's order, the
// values in the window's colours (only when asked), the tabs that would blink, the course rows,
// the summaries of the two system file lists and, with --all, the grid; and the JSON of the same.
#include "cli/probe_render.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace veldiag::cli {
namespace {

using environment::FactColour;
using environment::ProbeFacts;
using environment::SystemFileRow;

// Builds one row as the tests need it. Components get YES in green or NO in red, every other file
// gets "N\A" in green, and the size is red exactly when it is zero.
SystemFileRow fileRow(std::string name, bool component, bool exists, uint32_t size, bool yes) {
  SystemFileRow row;
  // The path is built before name is moved into row.name, since name holds no usable value after
  // the move.
  row.path = "C:\\WINDOWS\\system32\\" + name;
  row.name = std::move(name);
  row.selfRegistering = component;
  row.exists = exists;
  row.size = size;
  if (component) {
    row.registered = {yes ? "YES" : "NO", yes ? FactColour::kGreen : FactColour::kRed};
  } else {
    row.registered = {"N\\A", FactColour::kGreen};
  }
  row.sizeColour = size < 1 ? FactColour::kRed : FactColour::kBlue;
  return row;
}

// A machine with one of each kind of fact: a corrupt font (substituted), no admin rights, an
// invalid database location, two courses, and system files registered, not registered, missing
// and empty.
ProbeFacts sampleFacts() {
  ProbeFacts f;
  f.programLocation = "C:\\Quenvale";
  f.databaseLocation = "C:\\Data\\DB";
  f.databaseLocationInvalid = true;
  f.courses = {{"Algebra I", "C:\\Quenvale\\Databases\\Quenvale\\Math\\Algebra1"},
               {"Pre-Algebra&Basic Math", "C:\\Quenvale\\Databases\\Quenvale\\Math\\PreAlgebra"}};
  f.testMakerVersion = "6.2";
  f.playerVersion = "(not installed)";
  f.font = {"CORRUPT", FactColour::kRed};
  f.fixFontShown = true;
  f.fontCheck.measured = true;
  f.fontCheck.widthTwips = 1008;
  f.fontCheck.file = "/p/drive_c/windows/Fonts/quenvale.ttf";
  f.fontCheck.family = "Quenvale";
  f.systemPermission = {"YES", FactColour::kGreen};
  f.installationType = {"LOCAL", FactColour::kBlue};
  f.adminRights = {"NO", FactColour::kRed};
  f.osVersion = "WinXP/.NET Server";
  // Four components (one registered, one not registered, one missing, one empty) and two other
  // files (one present, one missing). This yields the summaries "4 listed, 1 registered, 3 not
  // registered, 1 missing, 1 of zero length" and "2 listed, 1 missing, 0 of zero length".
  f.systemFiles = {fileRow("ATX45.OCX", true, true, 4096, true),
                   fileRow("Spell8.ocx", true, true, 2048, false),
                   fileRow("GRAPH32.OCX", true, false, 0, false),
                   fileRow("olch2x8.ocx", true, true, 0, false),
                   fileRow("ATX32PIC.DLL", false, true, 1536, false),
                   fileRow("im8JP2.dil", false, false, 0, false)};
  // General Information, Folders and System Files would blink and Databases would not, so the text
  // shows three "(blinks)" headings and JSON tab 2 reports false.
  f.tabProblem = {true, true, false, true};
  f.host.system = "Debian GNU/Linux 12 (bookworm)";
  f.host.kernel = "Linux 6.1.0";
  f.host.winePrefix = "/p";
  f.host.systemFolder = "C:\\windows\\syswow64";
  // With wow64 set, product_view must be the WOW64 wording.
  f.host.wow64 = true;
  f.host.systemFolderHost = "/p/drive_c/windows/syswow64";
  return f;
}

TEST(ProbeText, ShowsEveryFactUnderItsLabelInTheWindowsOrder) {
  // Default options mean no colour and no grid.
  const std::string text = probeText(sampleFacts(), {});
  // Every value starts at column 27; "Quengame Version: " is padded to the same 25 columns, so its
  // trailing blank does not show. The font detail has no substitute clause because the sample
  // leaves substitute unset.
  const std::string expected =
      "General Information  (blinks)\n"
      "  Veldrin Version:         6.2\n"
      "  Quengame Version:        (not installed)\n"
      "  Quenvale Font:           CORRUPT  [Fix]  (\"T\" is 1008 twips in "
      "/p/drive_c/windows/Fonts/quenvale.ttf)\n"
      "  Permission to System32:  YES\n"
      "  Admin Rights:            NO\n"
      "  OS Version:              WinXP/.NET Server\n"
      "  Installation Type:       LOCAL\n"
      "\n"
      "Folders  (blinks)\n"
      "  Program Location:        C:\\Quenvale\n"
      "  Database Location:       C:\\Data\\DB  INVALID\n"
      "  Subject Locations:\n"
      "    Subject                 Location\n"
      "    Algebra I               C:\\Quenvale\\Databases\\Quenvale\\Math\\Algebra1\n"
      "    Pre-Algebra&Basic Math  C:\\Quenvale\\Databases\\Quenvale\\Math\\PreAlgebra\n"
      "\n"
      "System Files  (blinks)\n"
      "  Self-registering components: 4 listed, 1 registered, 3 not registered, 1 missing, 1 of "
      "zero length\n"
      "  Other files: 2 listed, 1 missing, 0 of zero length\n";
  // Exact equality, so any change to spacing, order or wording fails here.
  EXPECT_EQ(text, expected);
}

TEST(ProbeText, QuietMachineAndEmptyValues) {
  ProbeFacts f;
  f.programLocation = "C:\\Quenvale";
  f.testMakerVersion = "";  // a file without a version resource
  f.font = {"OKAY", FactColour::kGreen};
  f.fontCheck.measured = true;
  f.fontCheck.widthTwips = 180;
  f.fontCheck.file = "/usr/share/fonts/dejavu/DejaVuSans.ttf";
  f.fontCheck.family = "DejaVu Sans";
  f.fontCheck.substitute = true;
  f.osVersion = "Failed";
  const std::string text = probeText(f, {});
  EXPECT_NE(text.find("General Information\n"), std::string::npos) << text;
  // The expectation is that these facts raise no tab, so no heading carries "(blinks)".
  EXPECT_EQ(text.find("(blinks)"), std::string::npos) << text;
  // factLine strips the padding after an empty value, so the line ends right after the label.
  EXPECT_NE(text.find("\n  Veldrin Version:\n"), std::string::npos) << text;
  // A substitute font adds its family after the file, inside the same parentheses.
  EXPECT_NE(text.find("OKAY  (\"T\" is 180 twips in /usr/share/fonts/dejavu/DejaVuSans.ttf, a "
                      "substitute: DejaVu Sans)"),
            std::string::npos)
      << text;
  // An empty location that is not invalid leaves the label alone on its line.
  EXPECT_NE(text.find("  Database Location:\n"), std::string::npos) << text;
  // With no courses and no catalogue error, the placeholder stands after the padded label.
  EXPECT_NE(text.find("  Subject Locations:       (none installed)\n"), std::string::npos);

  // A course list that could not be read says why, in the text and the JSON.
  f.catalogueError = "the course cipher key must have exactly 7 letters";
  // The expected text wraps the catalogue error; the same string must appear as the red value in
  // the text and as subject_locations_error in the JSON.
  const std::string why =
      "none listed: the course cipher key must have exactly 7 letters (setting course_cipher_key)";
  EXPECT_NE(probeText(f, {}).find("  Subject Locations:       " + why + "\n"), std::string::npos)
      << probeText(f, {});
  EXPECT_EQ(probeJson(f, "C:\\Quenvale", {}, {})["folders"]["subject_locations_error"], why);
  // Cleared so the checks below go through the course-list path again.
  f.catalogueError.clear();

  // The reset fontCheck is unmeasured, so only its error is shown. fixFontShown was never set on
  // f, so no "[Fix]" sits between the value and the detail.
  f.fontCheck = {};
  f.fontCheck.error = "no font found";
  f.font = {"CORRUPT", FactColour::kRed};
  EXPECT_NE(probeText(f, {}).find("CORRUPT  (not measured: no font found)"), std::string::npos);
}

TEST(ProbeText, ColoursAsTheWindowWhenAsked) {
  ProbeFacts f = sampleFacts();
  // Without colour, no escape code appears anywhere in the output.
  EXPECT_EQ(probeText(f, {}).find('\033'), std::string::npos);
  const std::string text = probeText(f, {.colour = true});
  const char* kRed = "\033[31m";
  const char* kGreen = "\033[32m";
  const char* kBlue = "\033[34m";
  const char* kReset = "\033[0m";
  struct Case {
    std::string shown;
  };
  // Each case is a substring that must appear as is: the red blink marker and red values, the
  // green permission, and the blue installation type. The versions, OS and locations show as plain
  // text, and both summaries are red because a component flags the tab and an other file has size
  // 0.
  for (const Case& c : std::vector<Case>{
           {std::string("General Information  ") + kRed + "(blinks)" + kReset + "\n"},
           {std::string("Quenvale Font:           ") + kRed + "CORRUPT" + kReset + "  [Fix]"},
           {std::string("Permission to System32:  ") + kGreen + "YES" + kReset + "\n"},
           {std::string("Admin Rights:            ") + kRed + "NO" + kReset + "\n"},
           {std::string("Installation Type:       ") + kBlue + "LOCAL" + kReset + "\n"},
           // Facts the window leaves in the label's own colour.
           {"OS Version:              WinXP/.NET Server\n"},
           {"Veldrin Version:         6.2\n"},
           {std::string("C:\\Data\\DB  ") + kRed + "INVALID" + kReset + "\n"},
           {std::string("  ") + kRed + "Self-registering components: 4 listed"},
           {std::string("  ") + kRed + "Other files: 2 listed"},
       }) {
    EXPECT_NE(text.find(c.shown), std::string::npos) << c.shown << "\n" << text;
  }
  // Lists without a red cell: components green, the other files blue.
  f.systemFiles = {fileRow("ATX45.OCX", true, true, 4096, true),
                   fileRow("ATX32PIC.DLL", false, true, 1536, false)};
  const std::string quiet = probeText(f, {.colour = true});
  EXPECT_NE(quiet.find(std::string(kGreen) + "Self-registering components: 1 listed, 1 registered"),
            std::string::npos);
  EXPECT_NE(quiet.find(std::string(kBlue) + "Other files: 1 listed, 0 missing"), std::string::npos);
}

TEST(ProbeText, AllListsEveryRowAsTheGridShowsIt) {
  ProbeFacts f = sampleFacts();
  const std::string text = probeText(f, {.all = true});
  // The widths come from "ATX32PIC.DLL" (12 letters) and the "Registered" header (10), so "N\A"
  // gets 7 blanks of padding. The grid must be the tail of the output.
  const std::string grid =
      "    File          Registered  File Size\n"
      "    ATX45.OCX     YES         4096 bytes\n"
      "    Spell8.ocx    NO          2048 bytes\n"
      "    GRAPH32.OCX   NO          0 bytes\n"
      "    olch2x8.ocx   NO          0 bytes\n"
      "    ATX32PIC.DLL  N\\A         1536 bytes\n"
      "    im8JP2.dil    N\\A         0 bytes\n";
  ASSERT_GE(text.size(), grid.size());
  EXPECT_EQ(text.substr(text.size() - grid.size()), grid) << text;
  // Coloured cells keep the columns where they are.
  const std::string coloured = probeText(f, {.colour = true, .all = true});
  // The eight blanks after the red NO sit outside the escape codes, and the size cell is blue, so
  // the columns match the plain grid.
  EXPECT_NE(
      coloured.find("    Spell8.ocx    \033[31mNO\033[0m          \033[34m2048 bytes\033[0m\n"),
      std::string::npos)
      << coloured;
  // Without all, not even the grid's header line appears.
  EXPECT_EQ(probeText(f, {}).find("File Size"), std::string::npos);
}

TEST(ProbeJson, EveryFactWithTextColourAndFlag) {
  // Discovery's candidates and unreadable shortcuts are passed straight through to the "discovery"
  // object.
  const nlohmann::ordered_json j =
      probeJson(sampleFacts(), "C:\\Quenvale", {"C:\\Quenvale", "C:\\X"},
                {{"C:\\users\\Public\\Desktop\\Old.lnk", "truncated"}});
  EXPECT_EQ(j["installation"], "C:\\Quenvale");
  EXPECT_EQ(j["problem"], true);
  ASSERT_EQ(j["tabs"].size(), 4u);
  EXPECT_EQ(j["tabs"][2]["caption"], "Databases");
  EXPECT_EQ(j["tabs"][2]["blinks"], false);
  EXPECT_EQ(j["tabs"][3]["blinks"], true);

  struct Fact {
    const char* label;
    const char* text;
    nlohmann::ordered_json colour;
    bool flag;
  };
  // The player label keeps its trailing blank in the JSON. Uncoloured facts have a null colour,
  // and only the red facts (the font and the admin rights) flag the tab; the green permission does
  // not.
  const std::vector<Fact> facts = {
      {"Veldrin Version:", "6.2", nullptr, false},
      {"Quengame Version: ", "(not installed)", nullptr, false},
      {"Quenvale Font:", "CORRUPT", "200,0,0", true},
      {"Permission to System32:", "YES", "0,200,0", false},
      {"Admin Rights:", "NO", "200,0,0", true},
      {"OS Version:", "WinXP/.NET Server", nullptr, false},
      {"Installation Type:", "LOCAL", "0,0,200", false},
  };
  ASSERT_EQ(j["general"].size(), facts.size());
  for (size_t i = 0; i < facts.size(); ++i) {
    SCOPED_TRACE(facts[i].label);
    EXPECT_EQ(j["general"][i]["label"], facts[i].label);
    EXPECT_EQ(j["general"][i]["text"], facts[i].text);
    EXPECT_EQ(j["general"][i]["colour"], facts[i].colour);
    EXPECT_EQ(j["general"][i]["flag"], facts[i].flag);
  }
  const nlohmann::ordered_json& font = j["general"][2];
  EXPECT_EQ(font["file"], "/p/drive_c/windows/Fonts/quenvale.ttf");
  EXPECT_EQ(font["substitute"], false);
  // width_twips is a number, compared as the double 1008.0.
  EXPECT_EQ(font["width_twips"], 1008.0);
  EXPECT_EQ(font["fix_shown"], true);

  EXPECT_EQ(j["folders"]["database_location"]["text"], "C:\\Data\\DB");
  EXPECT_EQ(j["folders"]["database_location"]["invalid"], true);
  // The database location's flag follows its invalid state even though its colour is the default.
  EXPECT_EQ(j["folders"]["database_location"]["flag"], true);
  ASSERT_EQ(j["folders"]["subject_locations"].size(), 2u);
  EXPECT_EQ(j["folders"]["subject_locations"][1]["subject"], "Pre-Algebra&Basic Math");

  // Only a component's red cell flags the tab; the other list's missing file does not.
  const nlohmann::ordered_json& files = j["system_files"];
  ASSERT_EQ(files.size(), 6u);
  // ATX45 is registered, so it does not flag. Spell8 (not registered), GRAPH32 (missing) and
  // olch2x8 (empty) all flag, while neither other file does, even the missing im8JP2.
  const bool flags[] = {false, true, true, true, false, false};
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(files[i]["flag"], flags[i]) << i;
  // olch2x8 exists with zero size, so its size text is "0 bytes" in red.
  EXPECT_EQ(files[3]["exists"], true);
  EXPECT_EQ(files[3]["size_text"], "0 bytes");
  EXPECT_EQ(files[3]["size_colour"], "200,0,0");
  EXPECT_EQ(files[4]["registered"]["text"], "N\\A");
  EXPECT_EQ(files[4]["path"], "C:\\WINDOWS\\system32\\ATX32PIC.DLL");

  EXPECT_EQ(j["host"]["system"], "Debian GNU/Linux 12 (bookworm)");
  EXPECT_EQ(j["host"]["wine_prefix"], "/p");
  // The product's view of a 64-bit system is said.
  EXPECT_EQ(j["host"]["system_folder"], "/p/drive_c/windows/syswow64");
  EXPECT_EQ(j["host"]["system_folder_windows"], "C:\\windows\\syswow64");
  EXPECT_EQ(j["host"]["product_view"], "32-bit (WOW64: syswow64, Wow6432Node)");
  EXPECT_EQ(j["discovery"]["candidates"].size(), 2u);
  EXPECT_EQ(j["discovery"]["unreadable_shortcuts"][0]["reason"], "truncated");
}

}  // namespace
}  // namespace veldiag::cli
