#include "cli/installation_choice.h"

#include <cstdio>

#include "cli/commands.h"

namespace veldiag::cli {

InstallationChoice chooseInstallation(const std::string& command, const std::string& install) {
  InstallationChoice choice;
  if (install.empty()) {
    std::fprintf(stderr, "veldiag %s: --install DIR is required (the installation folder)\n",
                 command.c_str());
    choice.exitCode = kExitError;
    return choice;
  }
  choice.installation = fileaccess::Installation::fromArgument(install);
  return choice;
}

}  // namespace veldiag::cli
