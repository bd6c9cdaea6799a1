// The installation a command works on: the --install argument when given, else the one the
// product's start-up would find (a picker on a terminal when there are several).
#pragma once

#include <istream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "fileaccess/installation.h"

namespace veldiag::cli {

// A desktop shortcut that could not be read while looking for installations.
struct UnreadableShortcut {
  std::string path;    // Windows path text of the .lnk
  std::string reason;  // why it could not be read
};

struct InstallationChoice {
  std::optional<fileaccess::Installation> installation;
  int exitCode = 0;  // when there is none: kExitError, the reason already written to stderr
  std::vector<std::string> candidates;  // what discovery found (empty with --install)
  std::vector<UnreadableShortcut> unreadableShortcuts;
};

// command names the command in messages ("probe", "check"). The installation reaches the
// machine through env, which must outlive it.
//  - install given: Installation::fromArgument(install, env).
//  - else discovery: one candidate is used; several are offered by pickInstallation when stdin
//    and stdout are terminals, else exit 2 listing them and naming --install; none: exit 2 saying
//    where discovery looked.
InstallationChoice chooseInstallation(platform::Env& env, const std::string& command,
                                      const std::string& install);

// The numbered picker: the question, the numbered candidates, then a prompt; Enter (or the end
// of input) takes the first, a number takes that entry, anything else asks again.
std::string pickInstallation(const std::vector<std::string>& candidates, std::istream& in,
                             std::ostream& out);

}  // namespace veldiag::cli
