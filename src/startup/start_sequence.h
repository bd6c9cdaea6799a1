// Start-up: finding the installation as the product's start-up finds it, letting the user pick
// one when several are found, and probing it. The front ends supply the notice and the picker.
//
// Discovery tries, in this order, the program's own folder, "C:\Quenvale" and
// "C:\Program Files\Quenvale"; a folder is an installation when folder + "\veldrin.exe" or
// folder + "\quengame.exe" exists (the text joined unchanged). Only when none of them is one,
// the targets of the shortcuts on the common desktop, then (still none) the user's desktop, then
// (still none) the shell's desktop give candidates: the folder of each target, upper case and
// ending in "\". Candidates keep the text they were found under; equal texts are listed once.
//
// Start-up runs before there is an installation, so it takes the run's Env (platform/env.h)
// itself and reaches every folder, shortcut and special folder through it; the installation it
// finds is made on that Env.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "environment/probe.h"
#include "fileaccess/installation.h"
#include "platform/env.h"

namespace veldiag::startup {

struct StartHooks {
  // The start-up notice's text ("Please wait . . .", then the probe's stages).
  std::function<void(std::string_view)> notify;
  // Asked only with two or more candidates; returns the chosen entry's text.
  std::function<std::string(const std::vector<std::string>&)> pick;
};

// A desktop shortcut that could not be read; it added no candidate.
struct UnreadableShortcut {
  std::string path;    // Windows path text of the .lnk
  std::string reason;  // why it could not be read
};

// A desktop folder discovery looked in.
struct DesktopLooked {
  int specialFolder = 0;  // 25, 16 or 0
  std::string path;       // Windows path text; "" when the folder does not exist
  std::string hostPath;   // the host folder it stands for ("" when the host has none)
};

struct Discovery {
  std::vector<std::string> candidates;  // in discovery order
  std::vector<UnreadableShortcut> unreadableShortcuts;
  // Where discovery looked: the three folders tried first (the program's own folder first, ""
  // when the system does not say) and the desktops it went on to.
  std::vector<std::string> foldersTried;
  std::vector<DesktopLooked> desktopsLooked;
};

struct StartOutcome {
  std::vector<std::string> candidates;                   // in discovery order
  std::optional<fileaccess::Installation> installation;  // none: nothing found or nothing picked
  std::optional<environment::ProbeFacts> facts;          // when an installation was probed
  std::vector<UnreadableShortcut> unreadableShortcuts;
};

// Appends folder to list when it is an installation and its text is not listed yet.
void addIfInstallFolder(platform::Env& env, std::string_view folder,
                        std::vector<std::string>& list);

// Adds the folders of the targets of the shortcuts (*.lnk) in the special folder; a shortcut
// that cannot be read adds nothing and is noted in unreadable (when given).
void addShortcutTargets(platform::Env& env, int specialFolder, std::vector<std::string>& list,
                        std::vector<UnreadableShortcut>* unreadable = nullptr);

// The whole discovery with what it looked at; the program's own folder is env's programFolder()
// unless given (Windows text, "" for none).
Discovery discoverInstallFolders(platform::Env& env);
Discovery discoverInstallFolders(platform::Env& env, std::string_view ownFolder);

// The candidate installation folders, as Windows path text, in discovery order.
std::vector<std::string> findInstallFolders(platform::Env& env);

// The whole start sequence: the notice "Please wait . . .", find, pick (an empty pick is no
// installation), then the probe of the chosen installation, which is made on env.
StartOutcome startUp(platform::Env& env, const StartHooks& hooks);

}  // namespace veldiag::startup
