#include "cli/package_building.h"

#include <cstdio>
#include <iostream>
#include <string>

#include "environment/probe.h"
#include "fileaccess/access_state.h"
#include "platform/terminal.h"

namespace veldiag::cli {
namespace {

constexpr const char* kCheckQuestion =
    "Would you like to analyze the database for errors before uploading the diagnostic data?\n"
    "\n"
    "This may take a few minutes, but it will produce more detailed information.\n";

// The product's question; Enter, the end of input or anything but y/yes is No.
bool askForCheck(std::istream& in, std::ostream& out) {
  out << kCheckQuestion << "Check the database first? [y/N] " << std::flush;
  std::string answer;
  if (!std::getline(in, answer)) return false;
  while (!answer.empty() && (answer.back() == '\r' || answer.back() == ' ')) answer.pop_back();
  return answer == "y" || answer == "Y" || answer == "yes" || answer == "Yes" || answer == "YES";
}

bool checkWanted(CheckChoice choice) {
  if (choice == CheckChoice::kCheck) return true;
  if (choice == CheckChoice::kNoCheck) return false;
  if (!platform::isTerminal(platform::StandardStream::kInput) ||
      !platform::isTerminal(platform::StandardStream::kOutput)) {
    return false;
  }
  return askForCheck(std::cin, std::cout);
}

// The check with automatic repair, its progress on stderr while it is a terminal. A check that
// cannot run (no database folder) leaves the package without one, with a word on stderr.
std::optional<diagnosis::CheckReport> runCheck(const char* command,
                                               const fileaccess::Installation& installation,
                                               bool showProgress) {
  diagnosis::CheckOptions checkOptions;
  checkOptions.repair = true;
  bool progressShown = false;
  diagnosis::Progress progress = [&](int16_t percent) {
    if (!showProgress) return;
    progressShown = true;
    std::fprintf(stderr, "\rChecking tables... %3d%%", int(percent));
  };
  Result<diagnosis::CheckReport> checked =
      diagnosis::checkInstallation(installation, checkOptions, progress);
  if (progressShown) std::fputs("\r\033[K", stderr);
  if (!checked) {
    std::fprintf(stderr, "veldiag %s: the database was not checked: %s\n", command,
                 checked.status().message().c_str());
    return std::nullopt;
  }
  return std::move(checked.value());
}

}  // namespace

Result<BuiltPackage> buildPackageFor(const char* command,
                                     const fileaccess::Installation& installation,
                                     CheckChoice checkChoice, const std::filesystem::path& zipPath,
                                     bool showProgress) {
  package::PackageInputs inputs;
  {
    fileaccess::AccessState access(installation);
    inputs.facts = environment::probeEnvironment(installation, access);
  }
  if (checkWanted(checkChoice)) inputs.check = runCheck(command, installation, showProgress);

  package::PackageOptions packageOptions;
  packageOptions.zipPath = zipPath;
  package::PackageProgress progress = [&](std::string_view step) {
    if (showProgress) std::fprintf(stderr, "\r\033[K%.*s...", int(step.size()), step.data());
  };
  Result<package::Package> built =
      package::buildPackage(installation, inputs, packageOptions, progress);
  if (showProgress) std::fputs("\r\033[K", stderr);
  if (!built) return built.status();
  return BuiltPackage{std::move(built.value()), std::move(inputs.check)};
}

}  // namespace veldiag::cli
