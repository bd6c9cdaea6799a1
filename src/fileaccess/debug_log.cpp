/*
 * Chooses the run's debug log name on the first WriteLog, creating the logs folder and deleting
 * dated logs kDaysKept+1 to kDaysLookedAt days old at that moment. It then appends a line per call
 * while logging is on. The chosen name stays in state.logFileName, so later calls skip
 * PrepareLogFile even after the date changes.
 */
#include "fileaccess/debug_log.h"

#include <cstdio>

#include "fileaccess/access_state.h"
#include "fileaccess/file_helpers.h"
#include "fileaccess/path_routines.h"
#include "fileaccess/safe_access.h"

namespace veldiag::fileaccess {

namespace {

// The pruning loop deletes ages 8 to 30. For 2024-03-05 that is 2024-02-26 back to 2024-02-04, so
// older logs are never touched.
constexpr int kDaysKept = 7;
constexpr int kDaysLookedAt = 30;

}  // namespace

std::string datedLogName(const AccessState& state, std::chrono::year_month_day date) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d_%02u_%02u", int(date.year()), unsigned(date.month()),
                unsigned(date.day()));
  return state.appPath + "\\logs\\debuglog_" + text + ".txt";
}

void PrepareLogFile(AccessState& state) {
  if (state.appPath.empty()) return;
  platform::Env& env = *state.env;
  if (!FolderExists(env, state.appPath + "\\Logs")) CreateFolder(env, state.appPath + "\\logs");
  std::chrono::year_month_day today = state.today();
  // A date that does not exist, such as 2024-02-30, cannot be stepped back, so the undated name is
  // used and nothing is pruned.
  if (!today.ok()) {
    state.logFileName = state.appPath + "\\debuglog.txt";
    return;
  }
  state.logFileName = datedLogName(state, today);
  // sys_days counts whole days, so subtracting k crosses month, leap-day and year ends correctly.
  std::chrono::sys_days day{today};
  for (int k = kDaysKept + 1; k <= kDaysLookedAt; ++k) {
    std::string old = datedLogName(state, std::chrono::year_month_day{day - std::chrono::days(k)});
    if (FileExists(env, old)) (void)DeleteFile(env, old);  // pruning is best effort
  }
}

void WriteLog(AccessState& state, std::string_view text) {
  // Preparing comes before the enabled check, so the folder, name and pruning happen even with
  // logging off. The second empty check covers an empty AppPath, where PrepareLogFile leaves the
  // name unset.
  if (state.logFileName.empty()) PrepareLogFile(state);
  if (state.logFileName.empty()) return;
  if (!state.loggingEnabled || state.appPath.empty()) return;
  auto file = SafeOpen(state, state.logFileName, FileMode::kAppend);
  if (!file) return;  // the log never stops the program
  (void)file->write(std::string(text) + "\r\n");
  (void)file->close();
}

}  // namespace veldiag::fileaccess
