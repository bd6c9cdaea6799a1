// What each build asks of its system for a FolderLock (folder_lock.h): the bookkeeping of the
// holds this process has (nesting, the names a folder was asked under) is folder_lock.cpp's,
// written once; the open of the folder and the hold itself are posix/folder_lock.cpp's (a flock
// on the folder) and win32/folder_lock.cpp's (a named pipe named after the folder's identity).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "base/result.h"

namespace veldiag::platform::folder_lock_system {

// A folder opened to be held: its identity as text (the same under every name of the folder)
// and what holds it once held (a descriptor, a pipe's handle; kNoHandle before).
struct OpenedFolder {
  static constexpr intptr_t kNoHandle = -1;
  std::string key;
  intptr_t handle = kNoHandle;
};

// kNotFound when the folder does not exist; the system's refusal otherwise.
Result<OpenedFolder> open(const std::filesystem::path& hostFolder);

enum class Hold { kHeld, kBusy, kUnsupported };
// One try to hold the folder, without waiting: kHeld (folder.handle holds it), kBusy while
// another open or process holds it, kUnsupported when its file system cannot hold a folder.
Result<Hold> tryHold(OpenedFolder& folder, const std::filesystem::path& hostFolder);

// Lets go of what open() or a hold took (nothing for kNoHandle).
void close(intptr_t handle);

}  // namespace veldiag::platform::folder_lock_system
