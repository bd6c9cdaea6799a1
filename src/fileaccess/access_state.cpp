/*
 * Builds a run's AccessState: a date source bound to the Env's local clock, plus installation
 * paths taken from an Installation or from typed folder text.
 */
#include "fileaccess/access_state.h"

#include <ctime>

#include "fileaccess/installation.h"
#include "platform/env.h"

namespace veldiag::fileaccess {

// std::tm counts years from 1900 and months from 0, hence the +1900 and +1.
std::chrono::year_month_day localToday(platform::Env& env) {
  std::tm local = env.localTime(env.now());
  return std::chrono::year_month_day{std::chrono::year(local.tm_year + 1900),
                                     std::chrono::month(unsigned(local.tm_mon + 1)),
                                     std::chrono::day(unsigned(local.tm_mday))};
}

// The lambda captures the Env pointer, not the state, so a copied or moved AccessState keeps a
// working today. The Env must outlive the state.
AccessState::AccessState(platform::Env& runEnv)
    : env(&runEnv), today([e = &runEnv] { return localToday(*e); }) {}

// Delegation sets env and today first. Both paths are then copied as the Installation holds them;
// databasesPath is not rebuilt from appPath.
AccessState::AccessState(const Installation& installation) : AccessState(*installation.env) {
  appPath = installation.appPath;
  databasesPath = installation.databasesPath;
}

// For example, "C:\Quenvale" gives databasesPath "C:\Quenvale\Databases".
void AccessState::setAppPath(std::string_view text) {
  appPath = std::string(text);
  databasesPath = appPath + "\\Databases";
}

}  // namespace veldiag::fileaccess
