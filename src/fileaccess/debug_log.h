// The product's dated debug log in the installation's "logs" folder: one file per day
// ("debuglog_yyyy_mm_dd.txt"), chosen on the first WriteLog of the run and kept for the rest of
// it, with logs 8 to 30 days old pruned at that moment. Lines are written only while
// LoggingEnabled is on, which nothing in the program turns on; the folder, the name and the
// pruning happen regardless.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "fileaccess/access_state.h"

namespace veldiag::fileaccess {

// Appends text and CR LF to the log through SafeOpen (opened and closed per line). Nothing is
// written while AppPath is empty or logging is off.
void WriteLog(AccessState& state, std::string_view text);

// Sets LogFileName (AppPath + "\logs\debuglog_" + today + ".txt", creating the logs folder) and
// deletes the dated logs 8 to 30 days old; on an error LogFileName is AppPath + "\debuglog.txt".
// With AppPath empty nothing happens.
void PrepareLogFile(AccessState& state);

// AppPath + "\logs\debuglog_" + date as "yyyy_mm_dd" + ".txt".
std::string datedLogName(const AccessState& state, std::chrono::year_month_day date);

}  // namespace veldiag::fileaccess
