// An Env (env.h) that fails or stops on request, for tests of the layers above: it wraps any other
// Env and passes every call through, counting the operations that reach files and folders. A
// test asks for "the 3rd write fails with ENOSPC", for every write from the 3rd on to fail (an
// I/O-error loop), or for the process to kill itself right after the nth durable step (a crash
// test: the repair must leave every table repaired or as it was, whatever step it died after).
// Files opened through it are wrapped too, so their reads, writes, syncs and locks count.
//
// It can also refuse what Windows refuses: replacing a file that is held open.
//
// Nothing is process-wide: each FaultEnv counts for itself, and only what runs on it is seen.
#pragma once

#include <cerrno>
#include <memory>

#include "platform/env.h"

namespace veldiag::platform {

enum class FaultPoint {
  kOpen,          // openHostFile, createTemporaryBeside, createAnonymous, openRegularBelow
  kRead,          // File::readAt
  kWrite,         // File::writeAt, File::append
  kSync,          // File::sync
  kTruncate,      // File::truncate
  kLock,          // File::lock, File::flock
  kClose,         // File::close
  kRename,        // renameFile (and so replaceFile, rename, the move of a replaced file)
  kRemove,        // removeHostFile, removeHostFolder, removeTree, removeRegularFiles
  kCreateFolder,  // createHostFolder, createFolders, createUniqueFolder
  kSyncFolder,    // syncFolder, syncFileSystem
  kAny,           // every kind above, counted together
  // The steps after which what is on the disk is settled: a file synced or truncated, a
  // rename, a remove, a folder made or synced. A crash test kills the process after each.
  kDurable,
};

class FaultEnv final : public EnvWrapper {
 public:
  explicit FaultEnv(Env& target);
  ~FaultEnv() override;

  // From now on, the nth operation of point (1-based, counted from this call) fails with err,
  // without doing anything; with failFromThenOn every later one fails too. Replaces any plan.
  void failAt(FaultPoint point, int nth, int err = EIO, bool failFromThenOn = false);
  // From now on, the process kills itself (SIGKILL) right after the nth operation of point
  // (counted from this call) has been done. Replaces any plan.
  void killAfter(FaultPoint point, int nth);
  // Nothing fails any more; the counts start again from zero.
  void reset();
  // From now on (until called with false), a rename onto a file that some file opened through
  // this Env still holds open is refused with EACCES, as Windows refuses it (before its POSIX
  // rename, and Wine always). Not touched by the plans above.
  void refuseReplacingOpenFiles(bool refuse = true);

  // Operations of one kind seen since the last plan, and how many were failed.
  int seen(FaultPoint point) const;
  int failed() const;

  Result<File> openHostFile(const std::filesystem::path& path, FileMode mode,
                            unsigned permissions = 0666) override;
  Result<File> createTemporaryBeside(const std::filesystem::path& path,
                                     std::filesystem::path* tempPath) override;
  Result<File> createAnonymous(const std::filesystem::path& folder) override;
  Result<File> openRegularBelow(const std::filesystem::path& root,
                                const std::filesystem::path& relative) override;
  Status renameFile(const std::filesystem::path& from, const std::filesystem::path& to) override;
  Status removeHostFile(const std::filesystem::path& path) override;
  Status createHostFolder(const std::filesystem::path& folder) override;
  Status createFolders(const std::filesystem::path& folder) override;
  Status removeHostFolder(const std::filesystem::path& folder) override;
  Status removeTree(const std::filesystem::path& folder) override;
  Status syncFolder(const std::filesystem::path& folder) override;
  Status syncFileSystem(const std::filesystem::path& folder) override;
  Result<std::filesystem::path> createUniqueFolder(const std::filesystem::path& parent,
                                                   std::string_view prefix) override;
  Status removeRegularFiles(const std::filesystem::path& folder) override;

  // The shared count and plan; files opened here hold it too, so they may outlive the Env.
  class Plan;

 private:
  std::shared_ptr<Plan> m_plan;
};

}  // namespace veldiag::platform
