// The values the guarded file access, INI and log helpers share for one run: the run's Env (the
// door through which they reach files, folders and the clock), the installation paths, the folders
// that passed the permission test, the test's busy flag, the INI selection, the log file and its
// switch, and the busy-pointer depth. Each run owns one (the table store's session holds it) and
// passes it to the helpers, so that two runs in one process share nothing; tests make their own
// and may fix the date and the random numbers the helpers use.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace veldiag::platform {
class Env;
}

namespace veldiag::fileaccess {

struct Installation;

enum class BusyPointer { kDefault, kHourglass };

// Today's date on env's local clock.
std::chrono::year_month_day localToday(platform::Env& env);

struct AccessState {
  // The start-of-run state before an installation is chosen (AppPath empty): start-up lists the
  // desktops with it.
  explicit AccessState(platform::Env& env);
  // The start-of-run state for an installation (its AppPath, DatabasesPath and Env).
  explicit AccessState(const Installation& installation);

  // The door to the machine; never null. Owned by whoever starts the run, and outlives it.
  platform::Env* env;

  // The chosen installation folder, exactly as start-up built it; empty until then.
  std::string appPath;
  // appPath + "\Databases".
  std::string databasesPath;

  // Canonical texts of folders that passed TestFolderAccess, in the order they passed.
  std::vector<std::string> testedFolders;
  bool testedFoldersCreated = false;
  // True while TestFolderAccess runs.
  bool testBusy = false;

  std::string iniSection;
  std::string iniFileName;
  bool iniReady = false;

  std::string logFileName;
  // Gates the writing of log lines; off, and nothing in the program turns it on.
  bool loggingEnabled = false;

  int32_t busyDepth = 0;
  // Shows the pointer; set by a front end that has one.
  std::function<void(BusyPointer)> busyPointerCallback;

  // Today's local date (localToday of env); tests replace it.
  std::function<std::chrono::year_month_day()> today;
  std::mt19937 random{std::random_device{}()};

  // Sets appPath and databasesPath = text + "\Databases".
  void setAppPath(std::string_view text);
};

}  // namespace veldiag::fileaccess
