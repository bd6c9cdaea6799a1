// See installation.h.
#include "fileaccess/installation.h"

#include <filesystem>

namespace veldiag::fileaccess {

Installation Installation::atAppPath(std::string_view appPath) {
  return atAppPath(appPath, platform::processSettings(), platform::currentHost());
}

Installation Installation::atAppPath(std::string_view appPath, platform::Settings settings,
                                     platform::Host& host) {
  std::string app(appPath);
  std::string databases = app + "\\Databases";
  return Installation{std::move(app), std::move(databases), std::move(settings), &host};
}

Installation Installation::fromArgument(std::string_view given) {
  bool windowsText = given.size() >= 2 && (given[1] == ':' || given.starts_with("\\\\"));
  if (windowsText) return atAppPath(given);
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(std::filesystem::path(given), ec);
  return atAppPath(platform::currentHost().toWindows(ec ? std::filesystem::path(given) : absolute));
}

}  // namespace veldiag::fileaccess
