/*
 * Runs the core package job for a command, adding what a terminal needs. checkWanted turns the
 * flag choice into yes or no, asking the product's question only when stdin and stdout are both
 * terminals. buildPackageFor gives the job an InterruptWatch's stop token and progress callbacks
 * that redraw one stderr line, runs it, then clears that line. A wanted check that reports an
 * error is said on stderr, and the result still goes back to the caller.
 */
#include "cli/package_building.h"

#include <cstdio>
#include <iostream>
#include <string>

#include "base/text.h"
#include "cli/interrupt_watch.h"
#include "platform/terminal.h"

namespace veldiag::cli {
namespace {

// The product's question; Enter, the end of input or anything but y/yes is No.
bool askForCheck(std::istream& in, std::ostream& out) {
  // The question's CRLF line ends become plain newlines for the terminal.
  out << replaceAll(package::kCheckQuestion, "\r\n", "\n") << "\n"
      << "Check the database first? [y/N] " << std::flush;
  std::string answer;
  if (!std::getline(in, answer)) return false;
  while (!answer.empty() && (answer.back() == '\r' || answer.back() == ' ')) answer.pop_back();
  return answer == "y" || answer == "Y" || answer == "yes" || answer == "Yes" || answer == "YES";
}

}  // namespace

bool checkWanted(CheckChoice choice) {
  if (choice == CheckChoice::kCheck) return true;
  if (choice == CheckChoice::kNoCheck) return false;
  if (!platform::isTerminal(platform::StandardStream::kInput) ||
      !platform::isTerminal(platform::StandardStream::kOutput)) {
    return false;
  }
  return askForCheck(std::cin, std::cout);
}

Result<package::PackageJobResult> buildPackageFor(const char* command,
                                                  const fileaccess::Installation& installation,
                                                  CheckChoice checkChoice,
                                                  const std::filesystem::path& zipPath,
                                                  bool showProgress) {
  package::PackageJob job;
  // A command shows no earlier check: the question is always due.
  job.checkFirst = checkWanted(checkChoice);
  job.options.zipPath = zipPath;

  // The watch has to outlive runPackageJob: its destructor stops the watcher thread, after which
  // Ctrl-C no longer reaches callbacks.stop.
  InterruptWatch interrupt;
  package::PackageJobCallbacks callbacks;
  callbacks.stop = interrupt.token();
  bool lineShown = false;
  callbacks.checkProgress = [&](int16_t percent) {
    if (!showProgress) return;
    lineShown = true;
    std::fprintf(stderr, "\r\033[KChecking tables... %3d%%", int(percent));
  };
  std::string step;
  callbacks.progress.step = [&](std::string_view text) {
    step = text;
    if (!showProgress) return;
    lineShown = true;
    std::fprintf(stderr, "\r\033[K%s...", step.c_str());
  };
  int lastPercent = -1;
  // Whole percent of done over total, e.g. 512 of 2048 gives 25; the line is redrawn only when
  // that number changes, and a total of 0 draws nothing instead of dividing by zero.
  callbacks.progress.bytes = [&](uint64_t done, uint64_t total) {
    if (!showProgress || total == 0) return;
    const int percent = int(done * 100 / total);
    if (percent == lastPercent) return;
    lastPercent = percent;
    lineShown = true;
    std::fprintf(stderr, "\r\033[K%s... %3d%%", step.c_str(), percent);
  };
  Result<package::PackageJobResult> result = package::runPackageJob(installation, job, callbacks);
  // Each progress line starts with carriage return and erase-line; the same sequence here leaves
  // the line blank after the job, but only if one was drawn.
  if (lineShown) std::fputs("\r\033[K", stderr);
  // Only a failed check the user asked for is said here; the package was still built without it.
  if (result && job.checkFirst && !result->inputs.checkError.empty()) {
    std::fprintf(stderr, "veldiag %s: the database was not checked: %s\n", command,
                 result->inputs.checkError.c_str());
  }
  return result;
}

}  // namespace veldiag::cli
