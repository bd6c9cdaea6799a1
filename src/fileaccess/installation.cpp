// See installation.h.
#include "fileaccess/installation.h"

#include <filesystem>

#include "platform/host_path.h"

namespace veldiag::fileaccess {

// The database folder is derived here once by appending "\Databases"; the settings are taken from
// env at this point.
Installation Installation::atAppPath(std::string_view appPath, platform::Env& env) {
  std::string app(appPath);
  std::string databases = app + "\\Databases";
  return Installation{std::move(app), std::move(databases), env.settings(), &env};
}

Installation Installation::fromArgument(std::string_view given, platform::Env& env) {
  // A drive colon in the second character, or two leading backslashes, marks Windows path text,
  // used as given.
  bool windowsText = given.size() >= 2 && (given[1] == ':' || given.starts_with("\\\\"));
  if (windowsText) return atAppPath(given, env);
  const std::filesystem::path hostPath = platform::hostPathOf(given);
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(hostPath, ec);
  // When absolute() fails, the host path is converted as given.
  return atAppPath(env.toWindows(ec ? hostPath : absolute), env);
}

}  // namespace veldiag::fileaccess
