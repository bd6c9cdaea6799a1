// See file_holders.h.
#include "dbf/file_holders.h"

#include <fmt/format.h>

#include "dbf/lock_layout.h"

namespace veldiag::dbf {

std::vector<FileHolder> processesHolding(platform::Env& env,
                                         const std::vector<std::filesystem::path>& files) {
  return env.processesHoldingFiles(files);
}

bool flockHeldOnFile(platform::Env& env, const std::filesystem::path& path) {
  auto file = env.openHostFile(path, platform::FileMode::kRead);
  if (!file) return false;
  Status taken = file->flock(platform::LockKind::kExclusive);
  // Closing releases it as well; a file system that emulates flock took nothing.
  if (taken) (void)file->unflock();
  return taken.code() == StatusCode::kBusy;
}

bool rangeLockHeldOnTable(platform::Env& env, const std::filesystem::path& dbf) {
  auto file = env.openHostFile(dbf, platform::FileMode::kRead);
  if (!file) return false;
  bool held = file->rangeLockedElsewhere(openMarker().offset, openMarker().length);
  for (bool withIndex : {false, true}) {
    LockRange whole = fileLock(withIndex);
    held = held || file->rangeLockedElsewhere(whole.offset, whole.length);
  }
  return held;
}
std::string inUseReason(const std::vector<FileHolder>& holders, const std::string& lockedFile) {
  if (holders.empty()) {
    return fmt::format("in use by another program (it holds a lock on {})", lockedFile);
  }
  constexpr size_t kNamed = 4;
  std::string text = "in use by another program: ";
  for (size_t i = 0; i < holders.size() && i < kNamed; ++i) {
    const FileHolder& h = holders[i];
    if (i > 0) text += ", ";
    text += h.program.empty() ? fmt::format("pid {}", h.pid)
                              : fmt::format("pid {} ({})", h.pid, h.program);
    text += " has " + h.file + " open";
  }
  if (holders.size() > kNamed) text += fmt::format(" and {} more", holders.size() - kNamed);
  return text;
}

std::string otherProgramUsing(platform::Env& env, const std::filesystem::path& dbf,
                              const std::vector<std::filesystem::path>& files) {
  std::string lockedFile;
  for (const auto& file : files) {
    if (flockHeldOnFile(env, file)) {
      lockedFile = file.filename().string();
      break;
    }
  }
  if (lockedFile.empty() && rangeLockHeldOnTable(env, dbf)) lockedFile = dbf.filename().string();
  std::vector<FileHolder> holders = processesHolding(env, files);
  if (holders.empty() && lockedFile.empty()) return "";
  return inUseReason(holders, lockedFile);
}

}  // namespace veldiag::dbf
