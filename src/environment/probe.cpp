// See probe.h. The stages run in the order start-up shows them on its notice.
#include "environment/probe.h"

#include "base/text.h"
#include "environment/os_version.h"
#include "environment/pe_version.h"
#include "environment/system_files.h"
#include "fileaccess/file_helpers.h"
#include "fileaccess/folder_access.h"
#include "fileaccess/ini_file.h"
#include "fileaccess/installation.h"
#include "platform/env.h"

namespace veldiag::environment {
namespace {

constexpr std::string_view kDatabasesEnding = "DATABASES\\";

// What a yes/no label shows: with greenRed, green for yes and red (with the tab's flag) for no;
// otherwise blue either way and never a flag.

// The database location shows "INVALID" unless its canonical form ends in "DATABASES\".
bool databaseLocationInvalid(platform::Env& env, std::string_view location) {
  const std::string canonical = fileaccess::CanonicalFolder(env, location);
  return canonical.size() < kDatabasesEnding.size() ||
         std::string_view(canonical).substr(canonical.size() - kDatabasesEnding.size()) !=
             kDatabasesEnding;
}

// A network installation: the databases folder is a UNC path, or its drive is a network drive.
bool isNetworkInstall(const fileaccess::Installation& installation) {
  const std::string& path = installation.databasesPath;
  if (path.starts_with("\\\\")) return true;
  if (path.empty()) return false;
  const std::string drive = toUpper(path.substr(0, 1)) + ":";
  return !installation.env->networkNameOfDrive(drive).empty();
}

// Whether the program may write in the system folder: the folder permission test on a file in
// it. That test calls a folder that does not exist usable (the caller's own open is expected to
// fail later); here nothing else would notice, and a missing system folder shown as "YES" would
// report a failure as success, so a missing folder is "NO".
bool systemFolderWritable(fileaccess::AccessState& access, bool systemFolderExists) {
  const bool tested =
      fileaccess::TestFolderAccess(access, systemDirectory(*access.env) + "\\winappdb.dat", false);
  return tested && systemFolderExists;
}

HostFacts hostFacts(platform::Env& env) {
  HostFacts host;
  host.system = env.hostSystemName();
  host.kernel = env.hostKernel();
  host.winePrefix = env.winePrefix().string();
  const platform::ProductView view = env.productView();
  host.systemFolder = view.systemFolder;
  host.wow64 = view.wow64;
  if (Result<std::filesystem::path> folder = env.resolve(view.systemFolder)) {
    host.systemFolderHost = folder->string();
  }
  host.systemFolderExists = fileaccess::FolderExists(env, view.systemFolder);
  return host;
}

}  // namespace

ProbeFacts probeEnvironment(const fileaccess::Installation& installation,
                            fileaccess::AccessState& access, const ProbeNotify& notify) {
  auto stage = [&](std::string_view text) {
    if (notify) notify(text);
  };
  platform::Env& env = *installation.env;
  ProbeFacts facts;

  // The table engine and the built-in table definitions are made by each job that opens tables;
  // here only the course list is read.
  stage("Preparing databases . . .");
  if (Result<courses::Catalogue> catalogue = courses::loadCatalogue(access, installation)) {
    facts.courses = courses::courseListRows(*catalogue);
  } else {
    facts.catalogueError = catalogue.status().message();
  }

  facts.programLocation = installation.appPath;
  facts.databaseLocation = fileaccess::ReadIni(access, installation.appPath + "\\veldrin.ini",
                                               "Edition", "DatabasesPath");
  facts.databaseLocationInvalid = databaseLocationInvalid(env, facts.databaseLocation);
  if (facts.databaseLocationInvalid) facts.tabProblem[kFoldersTab] = true;

  facts.playerVersion = versionLabelText(env, installation.appPath, "quengame");
  facts.testMakerVersion = versionLabelText(env, installation.appPath, "veldrin");

  stage("Checking Quenvale Font . . .");
  applyFontCheck(facts, checkFont(installation));

  stage("Checking System Files . . .");
  SystemFileInventory inventory = inventorySystemFiles(env);
  facts.systemFiles = std::move(inventory.rows);
  if (inventory.problem) facts.tabProblem[kSystemFilesTab] = true;

  stage("Gathering Information . . .");
  facts.host = hostFacts(env);
  facts.systemPermission =
      setLabel(facts, kGeneralTab, systemFolderWritable(access, facts.host.systemFolderExists),
               "YES", "NO", true);
  facts.installationType =
      setLabel(facts, kGeneralTab, isNetworkInstall(installation), "NETWORK", "LOCAL", false);
  facts.adminRights =
      setLabel(facts, kGeneralTab, env.currentUserHasAdminRights(), "YES", "NO", true);
  facts.osVersion = osVersionText(windowsVersionOfMachine(env));
  return facts;
}

LabelFact setLabel(ProbeFacts& facts, ProbeTab tab, bool value, std::string_view yesText,
                   std::string_view noText, bool greenRed) {
  if (!greenRed) return LabelFact{std::string(value ? yesText : noText), FactColour::kBlue};
  if (value) return LabelFact{std::string(yesText), FactColour::kGreen};
  facts.tabProblem[tab] = true;
  return LabelFact{std::string(noText), FactColour::kRed};
}

void applyFontCheck(ProbeFacts& facts, const FontCheck& check) {
  facts.fontCheck = check;
  if (check.corrupt()) {
    facts.font = LabelFact{"CORRUPT", FactColour::kRed};
    facts.tabProblem[kGeneralTab] = true;
    facts.fixFontShown = true;
  } else {
    facts.font = LabelFact{"OKAY", FactColour::kGreen};
  }
}

std::string subjectsNotListedText(const ProbeFacts& facts) {
  if (facts.catalogueError.empty()) return "";
  return "none listed: " + facts.catalogueError + " (setting course_cipher_key)";
}

LabelFact fontRepairReport(const FontRepairRun& run) {
  constexpr const char* kReinstall = " Reinstall the Quenvale font from the product's setup.";
  switch (run.end) {
    case FontRepairRun::End::kProgramMissing:
      return {"Repair program not found: " + run.program + "." + kReinstall, FactColour::kRed};
    case FontRepairRun::End::kNoRunner:
      return {"Could not start " + run.program +
                  ": nothing on this machine runs Windows programs (install Wine, or name a "
                  "runner in the windows_program_runner setting).",
              FactColour::kRed};
    case FontRepairRun::End::kNotStarted:
      return {"Could not start " + run.program + ": " + run.reason, FactColour::kRed};
    case FontRepairRun::End::kExited:
      break;
  }
  const std::string ended =
      run.exitCode == 0 ? "Finished" : "Finished with exit code " + std::to_string(run.exitCode);
  if (!run.after.corrupt()) return {ended + ", font OKAY.", FactColour::kGreen};
  return {ended + ", font still CORRUPT." + kReinstall, FactColour::kRed};
}

}  // namespace veldiag::environment
