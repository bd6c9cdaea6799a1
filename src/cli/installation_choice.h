// The installation a command works on: the --install argument when given, else the one the
// product's start-up would find (a picker on a terminal when there are several).
#pragma once

#include <optional>
#include <string>

#include "fileaccess/installation.h"

namespace veldiag::cli {

struct InstallationChoice {
  std::optional<fileaccess::Installation> installation;
  int exitCode = 0;  // when there is none: kExitError, the reason already written to stderr
};

// command names the command in messages ("probe", "check").
InstallationChoice chooseInstallation(const std::string& command, const std::string& install);

}  // namespace veldiag::cli
