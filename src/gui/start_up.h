// The window's start: the notice, the finder with its picker, the question when nothing was
// found, and the probe of the chosen installation, driven through the windows' entry points so
// that the sequence runs (and is tested) without the main window. The executable's main wires
// the real windows to it, then hands the probed installation to the main window.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "environment/probe.h"
#include "fileaccess/installation.h"
#include "gui/upload_form.h"
#include "platform/env.h"
#include "platform/program_launch.h"

namespace veldiag::gui {

// What the start sequence asks of its windows.
struct StartWindows {
  // The notice's text ("Please wait . . .", then the probe's stages).
  std::function<void(std::string_view)> notify;
  // Asked only with two or more installations; the chosen entry.
  std::function<std::string(const std::vector<std::string>&)> pick;
  // Asked when no installation was found (or none was picked): a qualifying folder as Windows
  // text, or none when the user closed the notice.
  std::function<std::optional<std::string>()> askForInstallation;
};

struct StartedInstallation {
  fileaccess::Installation installation;
  environment::ProbeFacts facts;
};

// The start-up of the product with the question for a folder when nothing was found; none when
// the user gave up (closed the notice). The installation reaches the machine through env, which
// must outlive it.
std::optional<StartedInstallation> runStartSequence(platform::Env& env,
                                                    const StartWindows& windows);

// Opens a host folder in the desktop's file manager.
using HostFolderOpener = std::function<void(const std::filesystem::path& hostFolder)>;

// Opens host folders through launcher (env's fileManagerCommand); a folder the host has no file
// manager for, or one asked for while the last is still starting, opens nothing. env and launcher
// must outlive the function.
HostFolderOpener launcherFolderOpener(platform::Env& env, platform::ProgramLauncher& launcher);

// Opens AppPath + "\DiagnosticInfo" (the package's folder) with open; nothing when the folder
// has no host path.
std::function<void()> packageFolderOpener(const fileaccess::Installation& installation,
                                          HostFolderOpener open);

// The upload form's setup for the zip at zipPath: the vendor's endpoints from the installation's
// settings, the package folder opened with open when both methods fail, and the installation's
// Env to read the zip through.
UploadFormSetup uploadFormSetup(const fileaccess::Installation& installation,
                                const std::filesystem::path& zipPath, HostFolderOpener open);

}  // namespace veldiag::gui
