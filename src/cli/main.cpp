// veldiag: the command line over the VelDiag core.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "platform/env.h"
#include "platform/terminal.h"

int main(int argc, char** argv) {
  using namespace veldiag::cli;
  CLI::App app{
      "VelDiag: finds a Quenvale installation, checks and repairs its tables, and gathers a "
      "diagnostic package."};
  app.set_version_flag("--version", "veldiag 0.1.0");
  app.require_subcommand(0, 1);
  // The settings are read once for the whole run; the one Env made from them is every
  // command's way to the machine.
  const std::unique_ptr<veldiag::platform::Env> env =
      veldiag::platform::makeSystemEnv(veldiag::platform::loadRunSettings());
  CommandContext context{*env};
  setupTableCommand(app, context);
  setupSampleCommand(app, context);
  setupCheckCommand(app, context);
  setupProbeCommand(app, context);
  setupPackageCommand(app, context);
  setupUploadCommand(app, context);

  veldiag::platform::useUtf8StandardStreams();
  // The arguments as UTF-8, as every text inside the program is.
  std::vector<std::string> arguments = veldiag::platform::programArguments(argc, argv);
  std::vector<char*> pointers;
  for (std::string& argument : arguments) pointers.push_back(argument.data());
  try {
    app.parse(int(pointers.size()), pointers.data());
  } catch (const CLI::ParseError& e) {
    int rc = app.exit(e);
    return rc == 0 ? kExitOk : kExitError;
  }
  if (app.get_subcommands().empty()) {
    std::fputs(app.help().c_str(), stdout);
    return kExitOk;
  }
  return context.exitCode;
}
