// `veldiag package`: the diagnostic package of the window's upload menu, without the window. It
// probes the installation (environment/probe.h), runs the database check with automatic repair
// when asked (--check, or "y" to the product's question on a terminal), builds the package
// (package/package.h) and prints what went in: each file with its size, the logs cut or left out
// and why, the zip's path, size and SHA-256. --preview lists the same without writing anything.
// Exit 0 when the zip is written (or the preview shown), 2 on usage or I/O errors.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "cli/commands.h"
#include "cli/installation_choice.h"
#include "cli/package_building.h"
#include "diagnosis/check_installation.h"
#include "environment/probe.h"
#include "fileaccess/access_state.h"
#include "fileaccess/installation.h"
#include "package/package.h"
#include "platform/host_path.h"
#include "platform/terminal.h"

namespace veldiag::cli {
namespace {

// Parsed flags of the command. An empty install means discovery, and an empty output means the
// installation's own zip path. The format option only accepts text or json.
struct PackageOptions {
  std::string install;
  bool check = false;
  bool noCheck = false;
  bool preview = false;
  std::string output;
  std::string format = "text";
};

// Word used for each log's action in JSON; the final empty string covers a value outside the three
// enumerators.
const char* actionWord(package::LogAction action) {
  switch (action) {
    case package::LogAction::kTaken:
      return "taken";
    case package::LogAction::kCut:
      return "cut";
    case package::LogAction::kSkipped:
      return "skipped";
  }
  return "";
}

// The logs that were cut or left out, with the reason, after the list of files.
void printLogNotes(const package::Package& built) {
  for (const package::PlannedLog& log : built.logs) {
    // Logs taken whole get no note; a cut log is worded "Cut" and a skipped one "Left out", each
    // with its reason.
    if (log.action == package::LogAction::kTaken) continue;
    std::printf("%s %s: %s\n", log.action == package::LogAction::kCut ? "Cut" : "Left out",
                log.shownName.c_str(), log.reason.c_str());
  }
}

void printFiles(const package::Package& built) {
  // The longest name sets the column width so sizes line up; with "general.txt" (11) and
  // "manifest.txt" (12), every name is padded to 12 by %-*s.
  size_t width = 0;
  for (const package::PackagedFile& f : built.files) width = std::max(width, f.name.size());
  for (const package::PackagedFile& f : built.files) {
    std::printf("  %-*s  %llu bytes\n", int(width), f.name.c_str(),
                static_cast<unsigned long long>(f.size));
  }
}

void printText(const package::PackageJobResult& result) {
  const package::Package& built = result.package;
  // The check line appears when a check report exists or a check was tried and failed; a run
  // without a check prints no such line.
  if (result.inputs.check || !result.inputs.checkError.empty()) {
    std::printf("Database check: %s\n", built.checkSummary.c_str());
  }
  printFiles(built);
  printLogNotes(built);
  std::printf("Zip: %s\n", built.zipPath.string().c_str());
  // The Windows path text is printed as a second line only when there is one and it differs from
  // the host path.
  if (!built.zipWindowsPath.empty() && built.zipWindowsPath != built.zipPath.string()) {
    std::printf("     %s\n", built.zipWindowsPath.c_str());
  }
  std::printf("Size: %llu bytes\n", static_cast<unsigned long long>(built.zipSize));
  std::printf("SHA-256: %s\n", built.sha256.c_str());
}

nlohmann::ordered_json logsJson(const package::Package& built) {
  nlohmann::ordered_json logs = nlohmann::ordered_json::array();
  for (const package::PlannedLog& log : built.logs) {
    nlohmann::ordered_json item = {{"name", log.shownName},
                                   {"size", log.size},
                                   {"action", actionWord(log.action)},
                                   {"packaged_size", log.packagedBytes}};
    // The reason key is present only when the reason is not empty.
    if (!log.reason.empty()) item["reason"] = log.reason;
    logs.push_back(std::move(item));
  }
  return logs;
}

// Word for how much of the database the check covered; the final empty string covers a value
// outside the enumerators.
const char* coverageWord(package::CheckCoverage coverage) {
  switch (coverage) {
    case package::CheckCoverage::kNotRun:
      return "not run";
    case package::CheckCoverage::kWhole:
      return "complete";
    case package::CheckCoverage::kPartial:
      return "partial";
  }
  return "";
}

void printJson(const package::PackageJobResult& result) {
  const package::Package& built = result.package;
  const std::optional<diagnosis::CheckReport>& check = result.inputs.check;
  nlohmann::ordered_json files = nlohmann::ordered_json::array();
  for (const package::PackagedFile& f : built.files) {
    files.push_back({{"name", f.name}, {"size", f.size}, {"sha256", f.sha256}});
  }
  // ordered_json keeps keys in insertion order, so the output lists them exactly as written here.
  nlohmann::ordered_json out = {
      {"zip", built.zipPath.string()},
      {"zip_windows", built.zipWindowsPath},
      {"zip_size", built.zipSize},
      {"sha256", built.sha256},
      {"work_folder", built.workFolder},
      {"files", files},
      {"logs", logsJson(built)},
      {"checked", check.has_value()},
      {"check_coverage", coverageWord(built.coverage)},
  };
  // The check object exists only with a report; "checked" gives the same fact as a boolean, so
  // readers can test it without looking for the key.
  if (check) {
    out["check"] = {{"tables_checked", check->tablesChecked},
                    {"problems", check->shown},
                    {"critical", check->critical},
                    {"repaired", check->repaired},
                    {"cancelled", check->cancelled}};
  }
  if (!result.inputs.checkError.empty()) out["check_error"] = result.inputs.checkError;
  // Two-space indent, non-ASCII text left as UTF-8 rather than escaped, and invalid UTF-8 replaced
  // with U+FFFD instead of making dump throw.
  std::printf("%s\n",
              out.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace).c_str());
}

// --preview: what would be sent, nothing written.
void printPreview(const package::PackagePreview& preview, bool json) {
  const package::Package& p = preview.package;
  // Preview JSON has no digests or zip size, since nothing is written; it adds the space figures
  // instead.
  if (json) {
    nlohmann::ordered_json files = nlohmann::ordered_json::array();
    for (const package::PackagedFile& f : p.files) {
      files.push_back({{"name", f.name}, {"size", f.size}});
    }
    nlohmann::ordered_json out = {
        {"preview", true},
        {"zip", p.zipPath.string()},
        {"zip_windows", p.zipWindowsPath},
        {"work_folder", p.workFolder},
        {"files", files},
        {"logs", logsJson(p)},
        {"bytes_needed", preview.bytesNeeded},
        {"bytes_free", preview.bytesFree},
        {"enough_space", preview.enoughSpace},
    };
    std::printf("%s\n",
                out.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace).c_str());
    return;
  }
  std::printf("The package would hold (nothing has been written):\n");
  printFiles(p);
  std::printf("  (manifest.txt: each file's size and SHA-256, and what was cut or left out)\n");
  printLogNotes(p);
  std::printf("Zip: %s\n", p.zipPath.string().c_str());
  if (!p.zipWindowsPath.empty() && p.zipWindowsPath != p.zipPath.string()) {
    std::printf("     %s\n", p.zipWindowsPath.c_str());
  }
  // When space is short, the warning is printed, but the preview still counts as shown and the
  // command exits 0.
  std::printf("Free space: %s needed, %s free%s\n", package::sizeText(preview.bytesNeeded).c_str(),
              package::sizeText(preview.bytesFree).c_str(),
              preview.enoughSpace ? "" : ": NOT ENOUGH, the build would stop before writing");
}

int runPackage(platform::Env& env, const PackageOptions& options) {
  InstallationChoice choice = chooseInstallation(env, "package", options.install);
  if (!choice.installation) return choice.exitCode;
  const fileaccess::Installation& installation = *choice.installation;
  // Progress is shown only for text output with stderr on a terminal, so JSON runs and redirected
  // stderr get no carriage-return lines.
  const bool showProgress =
      options.format == "text" && platform::isTerminal(platform::StandardStream::kError);
  // Empty: the installation's own package path.
  const std::filesystem::path output = platform::hostPathOf(options.output);

  if (options.preview) {
    // What would go in now: the facts of a fresh probe, no check (a check could repair tables).
    package::PackageInputs inputs;
    {
      fileaccess::AccessState access(installation);
      inputs.facts = environment::probeEnvironment(installation, access);
    }
    package::PackageOptions packageOptions;
    packageOptions.zipPath = output;
    auto preview = package::previewPackage(installation, inputs, packageOptions);
    // A failed preview, such as an unusable limit setting, is reported on stderr with the error
    // exit.
    if (!preview) {
      std::fprintf(stderr, "veldiag package: %s\n", preview.status().message().c_str());
      return kExitError;
    }
    printPreview(*preview, options.format == "json");
    // Flushing and then testing the stream's error flag catches a write to stdout that failed,
    // such as a full disk or closed pipe, which the printf calls above do not report.
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
      std::fprintf(stderr, "veldiag package: cannot write the output: %s\n", std::strerror(errno));
      return kExitError;
    }
    return kExitOk;
  }

  // CLI11 rejects --check together with --no-check, so at most one of the two assignments takes
  // effect.
  CheckChoice checkChoice = CheckChoice::kAsk;
  if (options.check) checkChoice = CheckChoice::kCheck;
  if (options.noCheck) checkChoice = CheckChoice::kNoCheck;
  Result<package::PackageJobResult> built =
      buildPackageFor("package", installation, checkChoice, output, showProgress);
  // Job failures, including too little free space, are reported before anything is printed on
  // stdout.
  if (!built) {
    std::fprintf(stderr, "veldiag package: %s\n", built.status().message().c_str());
    return kExitError;
  }
  if (options.format == "json") {
    printJson(*built);
  } else {
    printText(*built);
  }
  // Same output check as the preview path, so a lost listing is exit 2 even though the zip was
  // written.
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
    std::fprintf(stderr, "veldiag package: cannot write the output: %s\n", std::strerror(errno));
    return kExitError;
  }
  return kExitOk;
}

}  // namespace

void setupPackageCommand(CLI::App& app, CommandContext& context) {
  // Shared so the option values CLI11 writes during parsing are still there when the callback
  // runs; the callback's copy of the pointer keeps the options alive.
  auto options = std::make_shared<PackageOptions>();
  CLI::App* command = app.add_subcommand(
      "package",
      "Build the diagnostic package: general.txt, database_issues.csv, system_files.csv and the "
      "debug logs, zipped into DiagnosticInfo\\DiagnosticInfo.zip");
  command->add_option("--install", options->install,
                      "Installation folder (host path, or Windows path text such as "
                      "C:\\Quenvale); without it, the one start-up finds");
  CLI::Option* check = command->add_flag("--check", options->check,
                                         "Check the database first, repairing automatically");
  CLI::Option* noCheck =
      command->add_flag("--no-check", options->noCheck, "Do not check the database");
  // A conflict is a CLI11 parse error, which main turns into kExitError.
  check->excludes(noCheck);
  CLI::Option* preview = command->add_flag(
      "--preview", options->preview,
      "List what would be sent (each file, its size, what is cut or left out and why) and write "
      "nothing");
  // Only --check is excluded: --preview --no-check parses, and --no-check does nothing there
  // because the preview returns before the check choice is made.
  preview->excludes(check);
  command->add_option("-o,--output", options->output,
                      "Write the zip here instead of <installation>\\DiagnosticInfo\\"
                      "DiagnosticInfo.zip");
  // Any other format, such as "xml", is rejected at parse time.
  command->add_option("--format", options->format, "Output: text or json")
      ->check(CLI::IsMember({"text", "json"}));
  command->footer(
      "Without --check or --no-check, a terminal is asked whether to check the database first; "
      "otherwise no check runs. Logs are taken only when they are regular files inside the "
      "installation (links are never followed); a log over package_log_limit (25 MiB) goes in as "
      "its last part, and the oldest logs are left out to stay within package_limit (100 MiB). "
      "The zip holds manifest.txt with each file's size and SHA-256. Ctrl-C stops the build and "
      "keeps the previous zip. Exit: 0 the zip is written, 2 usage or I/O error (including too "
      "little free space, said before anything is written).");
  // Runs after a successful parse; main returns context.exitCode, so this is how the command's
  // exit status gets out.
  command->callback([options, &context] { context.exitCode = runPackage(context.env, *options); });
}

}  // namespace veldiag::cli
