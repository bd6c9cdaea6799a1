#include "fileaccess/access_state.h"

#include <ctime>

namespace veldiag::fileaccess {

namespace {

std::chrono::year_month_day localToday() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return std::chrono::year_month_day{std::chrono::year(local.tm_year + 1900),
                                     std::chrono::month(unsigned(local.tm_mon + 1)),
                                     std::chrono::day(unsigned(local.tm_mday))};
}

AccessState makeState() {
  AccessState state;
  state.today = localToday;
  return state;
}

}  // namespace

AccessState& accessState() {
  static AccessState state = makeState();
  return state;
}

void resetAccessState() { accessState() = makeState(); }

void setAppPath(std::string_view text) {
  AccessState& state = accessState();
  state.appPath = std::string(text);
  state.databasesPath = state.appPath + "\\Databases";
}

const std::string& AppPath() { return accessState().appPath; }
const std::string& DatabasesPath() { return accessState().databasesPath; }

void setBusyPointerCallback(std::function<void(BusyPointer)> callback) {
  accessState().busyPointerCallback = std::move(callback);
}

}  // namespace veldiag::fileaccess
