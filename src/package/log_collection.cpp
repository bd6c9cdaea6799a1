/*
 * Reads two byte limits from the settings, then plans and copies the installation's logs. planLogs
 * lists debuglog.txt and the logs folder's *.txt names, lets sortEntry judge each one as taken or
 * skipped, then applies in turn the reserved names, replacement by a later log of the same name,
 * the per-log cut and the package limit, and at last records each log's packagedBytes.
 * copyPlannedLog takes one planned log, reopens it below appFolder, and writes the cut note and
 * the kept bytes while hashing them. The copy relies on the plan's size: it never writes past the
 * length listed, so the plan's byte counts hold.
 */
#include "package/log_collection.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <optional>

#include "base/text.h"
#include "base/wildcard.h"
#include "platform/dos_attributes.h"
#include "platform/folder_listing.h"
#include "platform/hashing/sha256.h"
#include "platform/host_path.h"

namespace veldiag::package {

namespace fs = std::filesystem;

namespace {

// 4096 bytes is the 4 KiB that the refusal message names.
constexpr uint64_t kSmallestLimit = 4096;
// Copies go through one buffer of this size, whatever the log's size.
constexpr size_t kCopyBuffer = size_t(1) << 20;
// A cut log starts at the first line end within this many bytes of where the cut falls, so its
// first line is whole.
constexpr size_t kLineSearch = 64 * 1024;

std::optional<uint64_t> parseSize(std::string_view text) {
  text = trimBlanks(text);
  uint64_t number = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  // Refuses text without leading digits, such as "lots", "" or "-1", and numbers too big for 64
  // bits.
  if (error != std::errc() || end == text.data()) return std::nullopt;
  // The rest after the digits, trimmed and upper-cased, is the unit, so "25mb", "25M" and "25 MiB"
  // read alike.
  std::string unit = toUpper(trimBlanks(text.substr(size_t(end - text.data()))));
  int shift = 0;
  if (unit.empty() || unit == "B" || unit == "BYTES") {
    shift = 0;
  } else if (unit == "K" || unit == "KB" || unit == "KIB") {
    shift = 10;
  } else if (unit == "M" || unit == "MB" || unit == "MIB") {
    shift = 20;
  } else if (unit == "G" || unit == "GB" || unit == "GIB") {
    shift = 30;
  } else {
    return std::nullopt;
  }
  // For example 99999999999999 GiB is over UINT64_MAX >> 30 (17179869183) and is refused instead
  // of wrapping.
  if (shift > 0 && number > (UINT64_MAX >> shift)) return std::nullopt;
  return number << shift;
}

Status readLimit(const Settings& settings, std::string_view key, uint64_t& limit) {
  // A missing key keeps the default already in limit.
  if (!settings.has(key)) return Status::ok();
  const std::string value = settings.get(key);
  std::optional<uint64_t> size = parseSize(value);
  // "4095" parses but is refused here as below 4 KiB.
  if (!size || *size < kSmallestLimit) {
    return Status::invalidArgument(fmt::format(
        "setting {}: \"{}\" is not a size of at least 4 KiB (such as 25 MiB)", key, value));
  }
  limit = *size;
  return Status::ok();
}

bool isReserved(const std::vector<std::string>& reserved, std::string_view name) {
  // Compared without regard to case, as the zip's names are.
  return std::any_of(reserved.begin(), reserved.end(),
                     [&](const std::string& r) { return equalsIgnoreCase(r, name); });
}

// What a listed name is, for the package: a log to take, or a reason to skip it.
struct Sorted {
  bool take = false;
  std::string reason;
  uint64_t size = 0;
  std::chrono::system_clock::time_point modified;
};

Sorted sortEntry(platform::Env& env, const fs::path& path, platform::HostEntry::Kind kind) {
  using Kind = platform::HostEntry::Kind;
  Sorted sorted;
  // A link is judged before hostFacts is asked, so nothing about its target is read.
  if (kind == Kind::kLink) {
    sorted.reason = "a link, not followed";
    return sorted;
  }
  if (kind != Kind::kFile) {
    sorted.reason = "not a regular file";
    return sorted;
  }
  auto facts = env.hostFacts(path);
  if (!facts) {
    sorted.reason = "cannot be read: " + facts.status().message();
    return sorted;
  }
  // The product's listing (attribute mask 0) never gave hidden or system files.
  if ((facts->attributes & (platform::kAttributeHidden | platform::kAttributeSystem)) != 0) {
    sorted.reason = "a hidden or system file";
    return sorted;
  }
  sorted.take = true;
  // The length at listing time; the copy never writes past it.
  sorted.size = facts->length;
  sorted.modified = facts->modified;
  return sorted;
}

// The entry of folder whose name is name without regard to case; the exact name first.
const platform::HostEntry* findEntry(const std::vector<platform::HostEntry>& entries,
                                     std::string_view name) {
  const platform::HostEntry* found = nullptr;
  for (const platform::HostEntry& entry : entries) {
    if (entry.name == name) return &entry;
    // Only the first case-insensitive match is kept; an exact match found later still wins at
    // once.
    if (found == nullptr && equalsIgnoreCase(entry.name, name)) found = &entry;
  }
  return found;
}

}  // namespace

Result<PackageLimits> packageLimitsFrom(const Settings& settings) {
  PackageLimits limits;
  VELDIAG_RETURN_IF_ERROR(readLimit(settings, kLogLimitSetting, limits.logLimit));
  VELDIAG_RETURN_IF_ERROR(readLimit(settings, kPackageLimitSetting, limits.packageLimit));
  return limits;
}

std::string sizeText(uint64_t bytes) {
  if (bytes < 1024) return fmt::format("{} bytes", bytes);
  static const char* const kUnits[] = {"KiB", "MiB", "GiB", "TiB"};
  double value = double(bytes) / 1024;
  size_t unit = 0;
  while (value >= 1024 && unit + 1 < std::size(kUnits)) {
    value /= 1024;
    ++unit;
  }
  return fmt::format("{:.1f} {}", value, kUnits[unit]);
}

std::string cutNote(uint64_t size, uint64_t kept) {
  return fmt::format(
      "*** VelDiag: this log held {} bytes; the first {} were left out and its last {} follow. "
      "***\r\n",
      size, size - kept, kept);
}

std::vector<PlannedLog> planLogs(platform::Env& env, const fs::path& appFolder,
                                 const PackageLimits& limits,
                                 const std::vector<std::string>& reservedNames,
                                 uint64_t otherBytes) {
  std::vector<PlannedLog> logs;
  auto top = env.listHostFolder(appFolder);
  if (!top) return logs;  // no installation folder to read: no logs, as with none there

  auto add = [&](const fs::path& relative, std::string shown, const Sorted& sorted) {
    PlannedLog log;
    log.shownName = std::move(shown);
    log.relative = relative;
    // Only the file name goes in the zip, so debuglog.txt and logs\debuglog.txt collide in the
    // replacement pass below.
    log.packageName = platform::hostPathText(relative.filename());
    log.size = sorted.size;
    log.modified = sorted.modified;
    if (!sorted.take) {
      log.action = LogAction::kSkipped;
      log.reason = sorted.reason;
    } else if (isReserved(reservedNames, log.packageName)) {
      log.action = LogAction::kSkipped;
      log.reason = "its name is one of the package's own files";
    }
    logs.push_back(std::move(log));
  };

  if (const platform::HostEntry* debugLog = findEntry(*top, "debuglog.txt")) {
    const fs::path relative = platform::hostPathOf(debugLog->name);
    add(relative, debugLog->name, sortEntry(env, appFolder / relative, debugLog->kind));
  }
  if (const platform::HostEntry* logsFolder = findEntry(*top, "logs")) {
    // A logs entry that is neither a link nor a folder adds nothing to the plan.
    if (logsFolder->kind == platform::HostEntry::Kind::kLink) {
      PlannedLog log;
      log.shownName = logsFolder->name + "\\";
      log.relative = platform::hostPathOf(logsFolder->name);
      log.action = LogAction::kSkipped;
      log.reason = "the logs folder is a link, not followed";
      logs.push_back(std::move(log));
    } else if (logsFolder->kind == platform::HostEntry::Kind::kFolder) {
      const fs::path logsRelative = platform::hostPathOf(logsFolder->name);
      auto names = env.listHostFolder(appFolder / logsRelative);
      if (names) {
        // The plan's order comes from this sort, and the replacement pass below depends on that
        // order.
        std::sort(names->begin(), names->end(),
                  [](const platform::HostEntry& a, const platform::HostEntry& b) {
                    return platform::comesBeforeInFolder(a.name, b.name);
                  });
        for (const platform::HostEntry& entry : *names) {
          // A host name with a backslash cannot be written as Windows path text.
          if (entry.name.find('\\') != std::string::npos) continue;
          if (!matchesWildcard("*.txt", entry.name)) continue;
          // A folder named *.txt is dropped with no line, unlike a link or a pipe, which are
          // listed as skipped.
          if (entry.kind == platform::HostEntry::Kind::kFolder) continue;  // not a file at all
          const fs::path relative = logsRelative / platform::hostPathOf(entry.name);
          add(relative, logsFolder->name + "\\" + entry.name,
              sortEntry(env, appFolder / relative, entry.kind));
        }
      }
    }
  }

  // A later log of the same name replaces an earlier one in the work folder, as the product's
  // copies did.
  for (size_t i = 0; i < logs.size(); ++i) {
    if (logs[i].action == LogAction::kSkipped) continue;
    for (size_t j = i + 1; j < logs.size(); ++j) {
      // Each taken log is skipped when any later taken log has its name, so the later one wins.
      if (logs[j].action != LogAction::kSkipped &&
          equalsIgnoreCase(logs[i].packageName, logs[j].packageName)) {
        logs[i].action = LogAction::kSkipped;
        logs[i].reason = "replaced by " + logs[j].shownName + " of the same name";
        break;
      }
    }
  }

  for (PlannedLog& log : logs) {
    // Strictly over: a log exactly at the limit is taken whole.
    if (log.action == LogAction::kTaken && log.size > limits.logLimit) {
      log.action = LogAction::kCut;
      log.reason = fmt::format("over the log limit of {}: its last part is taken",
                               sizeText(limits.logLimit));
    }
  }

  // Over the package limit: the oldest dated logs go first, the current debug log last.
  auto packaged = [&](const PlannedLog& log) {
    if (log.action == LogAction::kSkipped) return uint64_t(0);
    // A cut log counts as the whole log limit, the most its copy can write.
    return log.action == LogAction::kCut ? limits.logLimit : log.size;
  };
  uint64_t total = otherBytes;
  for (const PlannedLog& log : logs) total += packaged(log);
  if (total > limits.packageLimit) {
    std::vector<PlannedLog*> order;
    for (PlannedLog& log : logs) {
      if (log.action != LogAction::kSkipped) order.push_back(&log);
    }
    std::stable_sort(order.begin(), order.end(), [](const PlannedLog* a, const PlannedLog* b) {
      // Only logs under the logs folder have a parent path; debuglog.txt at the top has none, so
      // it sorts last.
      const bool aDated = a->relative.has_parent_path();
      const bool bDated = b->relative.has_parent_path();
      if (aDated != bDated) return aDated;  // dated logs before the current one
      // The stable sort keeps folder order among logs with equal times.
      return a->modified < b->modified;
    });
    for (PlannedLog* log : order) {
      // In the test, 1000 + 6000 + 10000 + 3 x 5000 = 32000 is over 28000; leaving out older.txt
      // gives 27000, and the loop stops.
      if (total <= limits.packageLimit) break;
      total -= packaged(*log);
      log->action = LogAction::kSkipped;
      log->packagedBytes = 0;
      log->reason = fmt::format("left out to keep the package within its limit of {}",
                                sizeText(limits.packageLimit));
    }
  }
  // Recomputed for every log, so a log skipped at any step gets 0.
  for (PlannedLog& log : logs) log.packagedBytes = packaged(log);
  return logs;
}

Result<CopiedLog> copyPlannedLog(platform::Env& env, const fs::path& appFolder,
                                 const PlannedLog& log, uint64_t logLimit, const fs::path& target,
                                 std::stop_token stop, const CopyProgress& progress) {
  // Reopened below appFolder, so a failure here returns before any target file is made.
  auto source = env.openRegularBelow(appFolder, log.relative);
  if (!source) return source.status();
  auto facts = env.hostFacts(appFolder / log.relative);
  CopiedLog copied;
  // The time now, if it can be read, else the time from the listing.
  copied.modified = facts ? facts->modified : log.modified;

  auto length = source->size();
  if (!length) return length.status();
  // What was listed goes in: bytes appended since then wait for the next package.
  const uint64_t end = std::min(*length, log.size);
  std::vector<char> buffer(kCopyBuffer);
  uint64_t start = 0;
  std::string note;
  if (end > logLimit) {
    // Room for the note, then the last part, from a line's start where one is near.
    const uint64_t room = logLimit - std::min<uint64_t>(logLimit, 256);
    start = end - room;
    // At most kLineSearch bytes after the cut are searched for a line end.
    auto read = source->readAt(start, buffer.data(), std::min<uint64_t>(kLineSearch, end - start));
    if (!read) return read.status();
    std::string_view head(buffer.data(), *read);
    const size_t lineEnd = head.find('\n');
    if (lineEnd != std::string_view::npos && lineEnd + 1 < head.size()) start += lineEnd + 1;
    // The note is made once the start is settled, so its kept count is exact.
    note = cutNote(end, end - start);
  }

  auto out = env.openHostFile(target, platform::FileMode::kCreateOrTruncate, 0600);
  if (!out) return out.status();
  // Every failure after the open closes and removes the target, so no partial copy is left.
  auto fail = [&](Status status) -> Result<CopiedLog> {
    (void)out->close();
    (void)env.removeHostFile(target);
    return status;
  };
  platform::Sha256 hash;
  uint64_t written = 0;
  if (!note.empty()) {
    Status put = out->writeAt(0, note.data(), note.size());
    if (!put.isOk()) return fail(put);
    hash.update(note);
    written = note.size();
  }
  for (uint64_t at = start; at < end;) {
    // A stop request is checked once per buffer, before each read.
    if (stop.stop_requested()) return fail(Status::cancelled("the package was cancelled"));
    auto read =
        source->readAt(at, buffer.data(), size_t(std::min<uint64_t>(buffer.size(), end - at)));
    if (!read) return fail(read.status());
    if (*read == 0) break;  // the log shrank since it was listed
    Status put = out->writeAt(written, buffer.data(), *read);
    if (!put.isOk()) return fail(put);
    hash.update(buffer.data(), *read);
    written += *read;
    at += *read;
    // The count includes the note's bytes.
    if (progress) progress(written);
  }
  Status closed = out->close();
  if (!closed.isOk()) return fail(closed);
  (void)env.setModified(target, copied.modified);  // the zip carries the log's own time
  // The digest covers the note and the kept bytes, just as the file holds them.
  auto digest = hash.finish();
  if (!digest) return fail(digest.status());
  copied.size = written;
  copied.sha256 = std::move(*digest);
  return copied;
}

}  // namespace veldiag::package
