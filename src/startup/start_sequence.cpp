/*
 * Finds installation folders and runs the start sequence over them. discoverInstallFolders first
 * tests the program's own folder and two fixed folders with addIfInstallFolder. While no candidate
 * exists, it then reads the shortcuts on each desktop in turn through addShortcutTargets, which
 * resolves each target through the Env and tests the target's folder. startUp hands several
 * candidates to the pick hook, takes a single one directly, builds an Installation on the chosen
 * path and probes it.
 */
#include "startup/start_sequence.h"

#include "fileaccess/access_state.h"
#include "fileaccess/path_routines.h"
#include "platform/shell_folders.h"

namespace veldiag::startup {
namespace {

constexpr const char* kFixedFolders[] = {"C:\\Quenvale", "C:\\Program Files\\Quenvale"};
constexpr int kDesktops[] = {platform::kSpecialCommonDesktop, platform::kSpecialUserDesktop,
                             platform::kSpecialDesktop};

// The target of the shortcut at windowsPath, as Windows path text.
Result<std::string> shortcutTarget(platform::Env& env, std::string_view windowsPath) {
  // shellLinkTarget takes a host path, so the Windows text is resolved first; a failed resolve
  // returns its status, and the caller records it as unreadable.
  Result<std::filesystem::path> hostPath = env.resolve(windowsPath);
  if (!hostPath) return hostPath.status();
  return env.shellLinkTarget(*hostPath);
}

}  // namespace

void addIfInstallFolder(platform::Env& env, std::string_view folder,
                        std::vector<std::string>& list) {
  // Duplicates are found by exact text, so "C:\QUENVALE" and "C:\Quenvale" both get listed even
  // when they name the same folder.
  if (fileaccess::IndexInCollection(list, folder) != -1) return;
  std::string text(folder);
  // Either executable is enough; only the existence of the file is tested.
  if (fileaccess::FileExists(env, text + "\\veldrin.exe") ||
      fileaccess::FileExists(env, text + "\\quengame.exe")) {
    list.push_back(std::move(text));
  }
}

void addShortcutTargets(platform::Env& env, int specialFolder, std::vector<std::string>& list,
                        std::vector<UnreadableShortcut>* unreadable) {
  std::string folder = env.specialFolderPath(specialFolder);
  // A special folder without a path has nothing to list.
  if (folder.empty()) return;
  // The listing runs before the installation is chosen: its folder test touches no local desktop.
  fileaccess::AccessState access(env);
  for (const std::string& link : fileaccess::ListFilesByExtension(access, folder, 0, "LNK")) {
    Result<std::string> target = shortcutTarget(env, link);
    if (!target) {
      // The status message becomes the reason, and the shortcut contributes nothing.
      if (unreadable != nullptr) unreadable->push_back({link, target.status().message()});
      continue;
    }
    // The folder of the target, not the target itself, is tested; the tests show it upper-cased
    // with a trailing separator.
    addIfInstallFolder(env, fileaccess::FolderOf(env, *target), list);
  }
}

Discovery discoverInstallFolders(platform::Env& env) {
  return discoverInstallFolders(env, env.programFolder());
}

Discovery discoverInstallFolders(platform::Env& env, std::string_view ownFolder) {
  Discovery found;
  // The own folder is recorded even when empty, so foldersTried always holds the own folder and
  // both fixed folders, in that order.
  found.foldersTried.emplace_back(ownFolder);
  for (const char* folder : kFixedFolders) found.foldersTried.emplace_back(folder);
  for (const std::string& folder : found.foldersTried) {
    if (!folder.empty()) addIfInstallFolder(env, folder, found.candidates);
  }
  for (int desktop : kDesktops) {
    // The check comes before recording, so a desktop after the first one that gave a candidate is
    // neither looked at nor listed in desktopsLooked.
    if (!found.candidates.empty()) break;
    found.desktopsLooked.push_back(
        {desktop, env.specialFolderPath(desktop), env.specialFolderHostPath(desktop).string()});
    addShortcutTargets(env, desktop, found.candidates, &found.unreadableShortcuts);
  }
  return found;
}

std::vector<std::string> findInstallFolders(platform::Env& env) {
  return discoverInstallFolders(env).candidates;
}

StartOutcome startUp(platform::Env& env, const StartHooks& hooks) {
  StartOutcome outcome;
  if (hooks.notify) hooks.notify("Please wait . . .");
  Discovery found = discoverInstallFolders(env);
  outcome.candidates = found.candidates;
  outcome.unreadableShortcuts = std::move(found.unreadableShortcuts);
  std::string appPath;
  if (found.candidates.size() == 1) {
    appPath = found.candidates.front();
  } else if (found.candidates.size() > 1 && hooks.pick) {
    appPath = hooks.pick(found.candidates);
  }
  // An empty pick is treated the same as finding nothing: there are no facts and no installation.
  if (appPath.empty()) return outcome;
  outcome.installation = fileaccess::Installation::atAppPath(appPath, env);
  // The probe reaches files through an access state built on the chosen installation, not on the
  // run's Env directly.
  fileaccess::AccessState access(*outcome.installation);
  outcome.facts = environment::probeEnvironment(*outcome.installation, access, hooks.notify);
  return outcome;
}

}  // namespace veldiag::startup
