// `veldiag probe`: the facts the product's start-up establishes before its diagnostic window is
// shown (General Information, Folders, System Files), without the window. The installation is
// the --install argument or the one the product's start-up finds; the core's probe
// (environment/probe.h) gives the facts and probe_render.h prints them. Exit 0 when no tab would
// blink, 1 when one would, 2 on usage or I/O errors.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "cli/commands.h"
#include "cli/installation_choice.h"
#include "cli/probe_render.h"
#include "environment/probe.h"
#include "fileaccess/access_state.h"
#include "fileaccess/installation.h"
#include "platform/terminal.h"

namespace veldiag::cli {
namespace {

struct ProbeOptions {
  std::string install;
  std::string format = "text";
  bool all = false;
};

bool colourWanted() {
  // NO_COLOR turns colour off when it is set to anything but the empty text.
  const char* noColour = std::getenv("NO_COLOR");
  return platform::isTerminal(platform::StandardStream::kOutput) &&
         (noColour == nullptr || *noColour == '\0');
}

int runProbe(platform::Env& env, const ProbeOptions& options) {
  InstallationChoice choice = chooseInstallation(env, "probe", options.install);
  if (!choice.installation) return choice.exitCode;
  const fileaccess::Installation& installation = *choice.installation;

  // The start-up notice's stages, on stderr while it is a terminal.
  const bool showStages =
      options.format == "text" && platform::isTerminal(platform::StandardStream::kError);
  bool stageShown = false;
  environment::ProbeNotify notify = [&](std::string_view stage) {
    if (!showStages) return;
    stageShown = true;
    std::fprintf(stderr, "\r\033[K%.*s", int(stage.size()), stage.data());
  };
  fileaccess::AccessState access(installation);
  environment::ProbeFacts facts = environment::probeEnvironment(installation, access, notify);
  if (stageShown) std::fputs("\r\033[K", stderr);

  if (options.format == "json") {
    nlohmann::json out =
        probeJson(facts, installation.appPath, choice.candidates, choice.unreadableShortcuts);
    std::printf("%s\n",
                out.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace).c_str());
  } else {
    ProbeTextOptions textOptions;
    textOptions.colour = colourWanted();
    textOptions.all = options.all;
    std::string text = probeText(facts, textOptions);
    std::fwrite(text.data(), 1, text.size(), stdout);
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
    std::fprintf(stderr, "veldiag probe: cannot write the output: %s\n", std::strerror(errno));
    return kExitError;
  }
  return facts.anyProblem() ? kExitProblems : kExitOk;
}

}  // namespace

void setupProbeCommand(CLI::App& app, CommandContext& context) {
  auto options = std::make_shared<ProbeOptions>();
  CLI::App* probe = app.add_subcommand(
      "probe",
      "Show the facts of the General Information, Folders and System Files tabs: versions, "
      "font, permissions, OS, courses, system files; exit 1 when a tab would blink");
  probe->add_option("--install", options->install,
                    "Installation folder (host path, or Windows path text such as "
                    "C:\\Quenvale); without it, the one start-up finds");
  probe->add_option("--format", options->format, "Output: text or json")
      ->check(CLI::IsMember({"text", "json"}));
  probe->add_flag("--all", options->all,
                  "List every system file row (File, Registered, File Size), not only the "
                  "summary of each list");
  probe->footer(
      "The machine is the Wine prefix of WINEPREFIX (else ~/.wine). Exit: 0 no tab would blink, "
      "1 a tab would blink (a problem is shown), 2 usage or I/O error (no installation found or "
      "chosen).");
  probe->callback([options, &context] { context.exitCode = runProbe(context.env, *options); });
}

}  // namespace veldiag::cli
