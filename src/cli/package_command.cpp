// `veldiag package`: the diagnostic package of the window's upload menu, without the window. It
// probes the installation (environment/probe.h), runs the database check with automatic repair
// when asked (--check, or "y" to the product's question on a terminal), builds the package
// (package/package.h) and prints what went in: each file with its size, the zip's path, size and
// SHA-256. Exit 0 when the zip is written, 2 on usage or I/O errors.
#include <cerrno>
#include <cstdio>
#include <cstring>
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
#include "platform/terminal.h"

namespace veldiag::cli {
namespace {

struct PackageOptions {
  std::string install;
  bool check = false;
  bool noCheck = false;
  std::string output;
  std::string format = "text";
};

void printText(const package::Package& built, const std::optional<diagnosis::CheckReport>& check) {
  if (check) {
    std::printf("Database check: %d tables checked, %zu problems, %zu critical, %zu repaired\n",
                int(check->tablesChecked), check->shown, check->critical, check->repaired);
  }
  size_t width = 0;
  for (const package::PackagedFile& f : built.files) width = std::max(width, f.name.size());
  for (const package::PackagedFile& f : built.files) {
    std::printf("  %-*s  %llu bytes\n", int(width), f.name.c_str(),
                static_cast<unsigned long long>(f.size));
  }
  std::printf("Zip: %s\n", built.zipPath.c_str());
  if (!built.zipWindowsPath.empty() && built.zipWindowsPath != built.zipPath.string()) {
    std::printf("     %s\n", built.zipWindowsPath.c_str());
  }
  std::printf("Size: %llu bytes\n", static_cast<unsigned long long>(built.zipSize));
  std::printf("SHA-256: %s\n", built.sha256.c_str());
}

void printJson(const package::Package& built, const std::optional<diagnosis::CheckReport>& check) {
  nlohmann::ordered_json files = nlohmann::ordered_json::array();
  for (const package::PackagedFile& f : built.files) {
    files.push_back({{"name", f.name}, {"size", f.size}});
  }
  nlohmann::ordered_json out = {
      {"zip", built.zipPath.string()},   {"zip_windows", built.zipWindowsPath},
      {"zip_size", built.zipSize},       {"sha256", built.sha256},
      {"work_folder", built.workFolder}, {"files", files},
      {"checked", check.has_value()},
  };
  if (check) {
    out["check"] = {{"tables_checked", check->tablesChecked},
                    {"problems", check->shown},
                    {"critical", check->critical},
                    {"repaired", check->repaired}};
  }
  std::printf("%s\n",
              out.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace).c_str());
}

int runPackage(platform::Env& env, const PackageOptions& options) {
  InstallationChoice choice = chooseInstallation(env, "package", options.install);
  if (!choice.installation) return choice.exitCode;
  const fileaccess::Installation& installation = *choice.installation;
  const bool showProgress =
      options.format == "text" && platform::isTerminal(platform::StandardStream::kError);

  CheckChoice checkChoice = CheckChoice::kAsk;
  if (options.check) checkChoice = CheckChoice::kCheck;
  if (options.noCheck) checkChoice = CheckChoice::kNoCheck;
  Result<BuiltPackage> built =
      buildPackageFor("package", installation, checkChoice, options.output, showProgress);
  if (!built) {
    std::fprintf(stderr, "veldiag package: %s\n", built.status().message().c_str());
    return kExitError;
  }
  if (options.format == "json") {
    printJson(built->package, built->check);
  } else {
    printText(built->package, built->check);
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
    std::fprintf(stderr, "veldiag package: cannot write the output: %s\n", std::strerror(errno));
    return kExitError;
  }
  return kExitOk;
}

}  // namespace

void setupPackageCommand(CLI::App& app, CommandContext& context) {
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
  check->excludes(noCheck);
  command->add_option("-o,--output", options->output,
                      "Write the zip here instead of <installation>\\DiagnosticInfo\\"
                      "DiagnosticInfo.zip");
  command->add_option("--format", options->format, "Output: text or json")
      ->check(CLI::IsMember({"text", "json"}));
  command->footer(
      "Without --check or --no-check, a terminal is asked whether to check the database first; "
      "otherwise no check runs. Exit: 0 the zip is written, 2 usage or I/O error.");
  command->callback([options, &context] { context.exitCode = runPackage(context.env, *options); });
}

}  // namespace veldiag::cli
