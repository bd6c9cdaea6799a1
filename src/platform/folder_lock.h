// A lock on a folder that every process of this program honours: held while a process changes
// the files of the tables in that folder in steps that another process must not see half done
// (recovering or rebuilding a damaged table, putting a blank template in place of a missing
// one, removing an obsolete table). The product's own programs do not know it; they are kept
// away by the table engine's locks and its in-use test (dbf/file_holders.h).
//
// It is a BSD flock on the folder itself (on Windows a named pipe named after the folder's
// identity: win32/folder_lock.cpp), so nothing is written into the product's folders and a
// process that dies releases it. Taking it again in the thread that holds it (a repair inside an
// open) nests and does not wait; another thread of this process waits as another process does,
// so two runs in two threads never work in one folder at once either. On a file system that
// cannot flock a folder (some network file systems) the lock is not held and the caller goes on
// as before, without the guard.
#pragma once

#include <chrono>
#include <filesystem>

#include "base/result.h"

namespace veldiag::platform {

class FolderLock {
 public:
  FolderLock() = default;
  FolderLock(FolderLock&& other) noexcept;
  FolderLock& operator=(FolderLock&& other) noexcept;
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  ~FolderLock();

  // Waits up to `wait` for the lock on hostFolder (an existing folder). kBusy when another
  // process still holds it then; kNotFound when the folder does not exist. A folder whose file
  // system refuses flock gives an unheld lock (isHeld false), not a failure.
  static Result<FolderLock> acquire(const std::filesystem::path& hostFolder,
                                    std::chrono::milliseconds wait);

  bool isHeld() const { return !m_key.empty(); }
  void release();

 private:
  std::string m_key;  // the folder's device and inode; empty when not held
};

}  // namespace veldiag::platform
