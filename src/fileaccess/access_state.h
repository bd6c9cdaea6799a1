// The program-wide values the guarded file access, INI and log helpers share for the whole run:
// the installation paths, the folders that passed the permission test, the test's busy flag, the
// INI selection, the log file and its switch, and the busy-pointer depth. They live in one object
// so that tests can start from a clean state (resetAccessState) and can fix the clock and the
// random numbers the helpers use.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace veldiag::fileaccess {

enum class BusyPointer { kDefault, kHourglass };

struct AccessState {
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
  // Shows the pointer; set once by a front end that has one.
  std::function<void(BusyPointer)> busyPointerCallback;

  // Today's local date; tests replace it.
  std::function<std::chrono::year_month_day()> today;
  std::mt19937 random{std::random_device{}()};
};

// The process-wide state.
AccessState& accessState();
// Back to the start-of-run values (the busy pointer callback included).
void resetAccessState();

// Sets AppPath and DatabasesPath = text + "\Databases".
void setAppPath(std::string_view text);
const std::string& AppPath();
const std::string& DatabasesPath();

// Sets the callback BeginBusy and EndBusy call to show the pointer.
void setBusyPointerCallback(std::function<void(BusyPointer)> callback);

}  // namespace veldiag::fileaccess
