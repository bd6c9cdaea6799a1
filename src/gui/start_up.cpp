// See start_up.h.
#include "gui/start_up.h"

#include "fileaccess/access_state.h"
#include "startup/start_sequence.h"

namespace veldiag::gui {

// Only an outcome with both an installation and its facts counts as found; otherwise the user is
// asked, and a missing hook, a closed question or an empty answer ends the start with none.
std::optional<StartedInstallation> runStartSequence(platform::Env& env,
                                                    const StartWindows& windows) {
  startup::StartOutcome outcome = startup::startUp(env, {windows.notify, windows.pick});
  if (outcome.installation && outcome.facts) {
    return StartedInstallation{std::move(*outcome.installation), std::move(*outcome.facts)};
  }
  if (!windows.askForInstallation) return std::nullopt;
  std::optional<std::string> folder = windows.askForInstallation();
  if (!folder || folder->empty()) return std::nullopt;
  // The answered folder is taken as the AppPath and probed, its stages shown through notify.
  fileaccess::Installation installation = fileaccess::Installation::atAppPath(*folder, env);
  fileaccess::AccessState access(installation);
  environment::ProbeFacts facts =
      environment::probeEnvironment(installation, access, windows.notify);
  return StartedInstallation{std::move(installation), std::move(facts)};
}

HostFolderOpener launcherFolderOpener(platform::Env& env, platform::ProgramLauncher& launcher) {
  // env and launcher are captured by reference, so the returned function must not outlive them.
  return [&env, &launcher](const std::filesystem::path& hostFolder) {
    std::vector<std::string> command = env.fileManagerCommand(hostFolder);
    // No command means no file manager: return without telling the user.
    if (command.empty()) return;
    // A file manager that fails to start, or one refused while the last is still starting,
    // opens nothing; what the user was told still stands.
    (void)launcher.launch(command);
  };
}

std::function<void()> packageFolderOpener(const fileaccess::Installation& installation,
                                          HostFolderOpener open) {
  // The folder text is built once, when the opener is made; resolving waits until it is called.
  return [open = std::move(open), env = installation.env,
          folder = installation.appPath + "\\DiagnosticInfo"] {
    Result<std::filesystem::path> hostFolder = env->resolve(folder);
    // A folder with no host path, or an empty opener, opens nothing.
    if (hostFolder && open) open(*hostFolder);
  };
}

UploadFormSetup uploadFormSetup(const fileaccess::Installation& installation,
                                const std::filesystem::path& zipPath, HostFolderOpener open) {
  return UploadFormSetup{upload::uploadEndpointsFrom(installation.settings), zipPath,
                         packageFolderOpener(installation, std::move(open)), installation.env};
}

}  // namespace veldiag::gui
