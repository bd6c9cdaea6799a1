// Win32 part of the folder lock (folder_lock_system.h).
//
// Windows has no lock on a folder itself (LockFileEx refuses a folder's handle), and the lock must
// write nothing into the product's folders and die with the process that holds it. What does all
// that is a named pipe named after the folder's identity (volume serial number and file index),
// made with FILE_FLAG_FIRST_PIPE_INSTANCE and one instance at most: only one process can have
// made it, it is gone when that process closes it or ends, and it belongs to no thread (a mutex
// would, and could then be released only by the thread that took it). Pipe names are the
// machine's, so runs in every session of the machine keep out of each other; runs on other
// machines, which a flock on a network share would also keep out, are not seen.
#include <windows.h>

#include <cstdio>
#include <string>

#include "platform/folder_lock_system.h"
#include "platform/win32/win32_handle.h"
#include "platform/win32/win32_text.h"

namespace veldiag::platform::folder_lock_system {

Result<OpenedFolder> open(const std::filesystem::path& hostFolder) {
  const std::string what = "lock folder " + win32::pathText(hostFolder);
  BY_HANDLE_FILE_INFORMATION info{};
  win32::UniqueHandle folder(CreateFileW(win32::callPath(hostFolder).c_str(), FILE_READ_ATTRIBUTES,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                                         nullptr));
  if (!folder.isValid()) return win32::lastError(what);
  if (!GetFileInformationByHandle(folder.get(), &info)) return win32::lastError(what);
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return win32::statusOf(ERROR_DIRECTORY, what);
  }
  char key[64];
  std::snprintf(key, sizeof key, "%08lx-%08lx%08lx", info.dwVolumeSerialNumber, info.nFileIndexHigh,
                info.nFileIndexLow);
  return OpenedFolder{key, OpenedFolder::kNoHandle};  // the pipe is made by the hold
}

Result<Hold> tryHold(OpenedFolder& folder, const std::filesystem::path& hostFolder) {
  const std::wstring pipeName = L"\\\\.\\pipe\\veldiag-folder-lock-" + win32::wideOf(folder.key);
  HANDLE pipe =
      CreateNamedPipeW(pipeName.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_FIRST_PIPE_INSTANCE,
                       PIPE_TYPE_BYTE | PIPE_REJECT_REMOTE_CLIENTS, 1, 0, 0, 0, nullptr);
  if (pipe != INVALID_HANDLE_VALUE) {
    folder.handle = reinterpret_cast<intptr_t>(pipe);
    return Hold::kHeld;
  }
  const DWORD error = GetLastError();
  // Made already: by another process, or by another thread of this one.
  if (error == ERROR_ACCESS_DENIED || error == ERROR_PIPE_BUSY) return Hold::kBusy;
  return win32::statusOf(error, "lock folder " + win32::pathText(hostFolder));
}

void close(intptr_t handle) {
  // The pipe goes with its only handle.
  if (handle != OpenedFolder::kNoHandle) CloseHandle(reinterpret_cast<HANDLE>(handle));
}

}  // namespace veldiag::platform::folder_lock_system
