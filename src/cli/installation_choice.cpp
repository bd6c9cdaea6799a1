/*
 * Picks the installation a command works on: a non-empty install argument goes straight to
 * Installation::fromArgument, otherwise start-up discovery runs and its candidates decide. No
 * candidate prints where discovery looked and returns kExitError. One candidate is used as it is.
 * Several are listed on stderr with kExitError when stdin or stdout is not a terminal, and
 * otherwise offered through the numbered picker on std::cin and std::cout. When discovery runs,
 * its unreadable shortcuts are copied into the result in every outcome, so callers can report
 * them.
 */
#include "cli/installation_choice.h"

#include <cstdio>
#include <iostream>
#include <string_view>

#include "base/text.h"
#include "cli/commands.h"
#include "platform/terminal.h"
#include "startup/start_sequence.h"

namespace veldiag::cli {
namespace {

// Maps the special-folder number a looked-at desktop carries to the words printed for it; any
// number but the two listed gets the generic wording.
std::string desktopName(int specialFolder) {
  switch (specialFolder) {
    case 25:
      return "shortcuts on the common desktop";
    case 16:
      return "shortcuts on the user's desktop";
    default:
      return "shortcuts on the desktop";
  }
}

void printWhereLooked(const std::string& command, const startup::Discovery& found) {
  std::string text = "veldiag " + command + ": no Quenvale installation found. Looked in:\n";
  for (size_t i = 0; i < found.foldersTried.size(); ++i) {
    const std::string& folder = found.foldersTried[i];
    // The first folder tried is the program's own; an empty entry there means it had no Windows
    // path, so a note is printed in its place.
    if (i == 0) {
      text += "  " +
              (folder.empty() ? std::string("(the program's folder has no Windows path)")
                              : folder + " (the program's folder)") +
              "\n";
    } else {
      text += "  " + folder + "\n";
    }
  }
  for (const startup::DesktopLooked& desktop : found.desktopsLooked) {
    text += "  " + desktopName(desktop.specialFolder) + ": ";
    // The Windows path is shown when there is one, else the host path that was missing, else a
    // note that the host has no such desktop.
    if (!desktop.path.empty()) {
      text += desktop.path;
    } else if (!desktop.hostPath.empty()) {
      text += "(no such folder: " + desktop.hostPath + ")";
    } else {
      text += "(none on this host)";
    }
    text += "\n";
  }
  for (const startup::UnreadableShortcut& link : found.unreadableShortcuts) {
    text += "  shortcut " + link.path + " could not be read: " + link.reason + "\n";
  }
  text += "Give the installation folder with --install DIR.\n";
  std::fputs(text.c_str(), stderr);
}

void printCandidates(const std::string& command, const std::vector<std::string>& candidates) {
  std::string text =
      "veldiag " + command + ": Quenvale software was found in multiple locations:\n";
  for (const std::string& candidate : candidates) text += "  " + candidate + "\n";
  text += "Choose one with --install DIR (not asked here: input or output is not a terminal).\n";
  std::fputs(text.c_str(), stderr);
}

}  // namespace

std::string pickInstallation(const std::vector<std::string>& candidates, std::istream& in,
                             std::ostream& out) {
  out << "Quenvale software was found in multiple locations. Please select the location you "
         "would like to diagnose:\n";
  for (size_t i = 0; i < candidates.size(); ++i) {
    out << "  " << i + 1 << ") " << candidates[i] << "\n";
  }
  while (true) {
    out << "Number of the location [Enter: 1]: " << std::flush;
    std::string line;
    // End of input or a failed read takes the first candidate; the newline ends the prompt line
    // the answer never finished.
    if (!std::getline(in, line)) {
      out << "\n";
      return candidates.front();
    }
    // A carriage return left by CRLF input is dropped before trimming, so "2\r" reads as 2.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string answer(trimBlanks(line));
    if (answer.empty()) return candidates.front();
    size_t number = 0;
    // At most nine digits keeps stoul in range, and an empty answer has already returned; with
    // three candidates "2" gives the second, while "0", "4", "2a" or a ten-digit number print the
    // hint and ask again.
    bool digits = answer.size() <= 9;
    for (char c : answer) {
      if (c < '0' || c > '9') digits = false;
    }
    if (digits) number = std::stoul(answer);
    if (digits && number >= 1 && number <= candidates.size()) return candidates[number - 1];
    out << "Please enter a number from 1 to " << candidates.size() << ", or Enter for the first.\n";
  }
}

InstallationChoice chooseInstallation(platform::Env& env, const std::string& command,
                                      const std::string& install) {
  InstallationChoice choice;
  // An explicit --install skips discovery, so candidates and unreadableShortcuts stay empty.
  if (!install.empty()) {
    choice.installation = fileaccess::Installation::fromArgument(install, env);
    return choice;
  }
  startup::Discovery found = startup::discoverInstallFolders(env);
  choice.candidates = found.candidates;
  for (const startup::UnreadableShortcut& link : found.unreadableShortcuts) {
    choice.unreadableShortcuts.push_back({link.path, link.reason});
  }
  if (found.candidates.empty()) {
    printWhereLooked(command, found);
    choice.exitCode = kExitError;
    return choice;
  }
  std::string appPath = found.candidates.front();
  if (found.candidates.size() > 1) {
    // The picker needs a terminal on both ends; otherwise the choice is left to --install and the
    // command stops.
    if (!platform::isTerminal(platform::StandardStream::kInput) ||
        !platform::isTerminal(platform::StandardStream::kOutput)) {
      printCandidates(command, found.candidates);
      choice.exitCode = kExitError;
      return choice;
    }
    appPath = pickInstallation(found.candidates, std::cin, std::cout);
    // Flushed so the picker's text is out before the command writes through stdio.
    std::cout.flush();
  }
  choice.installation = fileaccess::Installation::atAppPath(appPath, env);
  return choice;
}

}  // namespace veldiag::cli
