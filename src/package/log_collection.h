// The product's debug logs as the package takes them: AppPath\debuglog.txt and every *.txt of
// AppPath\logs, each only when it is a regular file inside the installation. Nothing is followed:
// a link (as a log, as the logs folder), a device, a named pipe, a hidden or system file is
// skipped and named with the reason, and each log is opened below AppPath one name at a time
// without following links (Env::openRegularBelow), so a link swapped in after the listing is
// refused too. A log over the log limit goes in as its last part, after a first line that says
// how much was left out; when the whole package would pass its limit, the oldest dated logs are
// left out first (the current debuglog.txt last). Copies stream through a fixed buffer, so a
// log of any size costs the same memory, and hash what they write.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/settings.h"
#include "platform/env.h"

namespace veldiag::package {

// How big the package may grow. Settings package_log_limit and package_limit (docs/settings.md),
// in bytes or with a unit (KiB, MiB, GiB; K, M, G and KB, MB, GB mean the same).
struct PackageLimits {
  uint64_t logLimit = uint64_t(25) << 20;       // one log
  uint64_t packageLimit = uint64_t(100) << 20;  // every file of the package, before zipping
};
inline constexpr std::string_view kLogLimitSetting = "package_log_limit";
inline constexpr std::string_view kPackageLimitSetting = "package_limit";

// The limits of the settings; kInvalidArgument naming the key for a value that is no size (or
// below 4 KiB, too small to hold a log's note).
Result<PackageLimits> packageLimitsFrom(const Settings& settings);

// "3.0 GiB", "25.0 MiB", "512 bytes": a size as the texts show it.
std::string sizeText(uint64_t bytes);

enum class LogAction { kTaken, kCut, kSkipped };

struct PlannedLog {
  std::string shownName;           // "debuglog.txt", "logs\debuglog_2026_12_12.txt"
  std::filesystem::path relative;  // below AppPath's host folder, host names
  std::string packageName;         // its name in the zip ("" when skipped before a name was due)
  uint64_t size = 0;               // its length when listed
  std::chrono::system_clock::time_point modified;
  LogAction action = LogAction::kTaken;
  std::string reason;  // why it was cut or skipped; "" when taken whole
  // The bytes it puts into the package: its size, at most the log limit for a cut one (the
  // note and the last part), 0 when skipped.
  uint64_t packagedBytes = 0;
};

// What the logs of an installation give: appFolder is AppPath's host folder. Planned in the
// package's order (debuglog.txt, then the logs folder in the order Windows lists it).
// reservedNames are the package's own files, which no log may replace. otherBytes: the size of
// the package's other files, counted against the package limit.
std::vector<PlannedLog> planLogs(platform::Env& env, const std::filesystem::path& appFolder,
                                 const PackageLimits& limits,
                                 const std::vector<std::string>& reservedNames,
                                 uint64_t otherBytes);

// The first line of a cut log (CR LF included).
std::string cutNote(uint64_t size, uint64_t kept);

struct CopiedLog {
  uint64_t size = 0;   // bytes written
  std::string sha256;  // of the bytes written
  std::chrono::system_clock::time_point modified;
};

// Called with the bytes written so far by one copy.
using CopyProgress = std::function<void(uint64_t written)>;

// Copies a planned log (taken or cut) to target, a new file, through a fixed buffer. Fails with
// the open's Status when the log is no longer a regular file inside the installation, kCancelled
// when stop is requested (target then removed), or the read's or write's Status. A log that grew
// since the listing goes in as it was listed; one that shrank, as it is.
Result<CopiedLog> copyPlannedLog(platform::Env& env, const std::filesystem::path& appFolder,
                                 const PlannedLog& log, uint64_t logLimit,
                                 const std::filesystem::path& target, std::stop_token stop = {},
                                 const CopyProgress& progress = {});

}  // namespace veldiag::package
