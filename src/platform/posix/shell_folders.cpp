/*
 * Maps the shell's special folder numbers to host paths. The common and user desktops lie under
 * the Wine prefix's drive_c/users tree, and the plain desktop is the host user's own desktop
 * folder. Login name and home come from the environment first and from this process's password
 * entry second. An empty path means the folder cannot be placed.
 */
#include "platform/shell_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

namespace veldiag::platform {
namespace {

std::string environmentText(const char* name) {
  // An unset variable and one set to "" both give "", so callers treat the two alike.
  const char* value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

// getpwuid gives null when the effective user has no entry; both callers check for that.
const passwd* ownAccount() { return ::getpwuid(::geteuid()); }

std::string loginName() {
  std::string name = environmentText("USER");
  // A non-empty USER wins over the password database even if it names another account.
  if (!name.empty()) return name;
  const passwd* account = ownAccount();
  return account != nullptr && account->pw_name != nullptr ? account->pw_name : "";
}

std::filesystem::path homeFolder() {
  std::string home = environmentText("HOME");
  if (!home.empty()) return home;
  const passwd* account = ownAccount();
  return account != nullptr && account->pw_dir != nullptr ? account->pw_dir : "";
}

}  // namespace

std::filesystem::path specialFolderHostPath(const HostConfig& config, int specialFolder) {
  switch (specialFolder) {
    case kSpecialCommonDesktop:
      // Without a prefix the result is empty rather than a relative drive_c/... path.
      if (config.winePrefix.empty()) return {};
      return config.winePrefix / "drive_c" / "users" / "Public" / "Desktop";
    case kSpecialUserDesktop: {
      std::string user = loginName();
      // Both a prefix and a login name are needed; an empty name would otherwise give
      // users//Desktop.
      if (config.winePrefix.empty() || user.empty()) return {};
      return config.winePrefix / "drive_c" / "users" / user / "Desktop";
    }
    case kSpecialDesktop: {
      std::string desktop = environmentText("XDG_DESKTOP_DIR");
      // The variable's text is used as it stands, with no expansion of $HOME in it.
      if (!desktop.empty()) return desktop;
      std::filesystem::path home = homeFolder();
      // With no home known the result is empty, not the relative path "Desktop".
      return home.empty() ? std::filesystem::path() : home / "Desktop";
    }
    default:
      return {};
  }
}

}  // namespace veldiag::platform
