#include "fileaccess/access_state.h"

#include <ctime>

#include "fileaccess/installation.h"

namespace veldiag::fileaccess {

std::chrono::year_month_day localToday() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return std::chrono::year_month_day{std::chrono::year(local.tm_year + 1900),
                                     std::chrono::month(unsigned(local.tm_mon + 1)),
                                     std::chrono::day(unsigned(local.tm_mday))};
}

AccessState::AccessState(const Installation& installation)
    : appPath(installation.appPath), databasesPath(installation.databasesPath) {}

void AccessState::setAppPath(std::string_view text) {
  appPath = std::string(text);
  databasesPath = appPath + "\\Databases";
}

}  // namespace veldiag::fileaccess
