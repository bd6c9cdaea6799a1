// Win32 implementation of folder_lock.h.
//
// Windows has no lock on a folder itself (LockFileEx refuses a folder's handle), and the lock must
// write nothing into the product's folders and die with the process that holds it. What does all
// that is a named pipe named after the folder's identity (volume serial number and file index),
// made with FILE_FLAG_FIRST_PIPE_INSTANCE and one instance at most: only one process can have
// made it, it is gone when that process closes it or ends, and it belongs to no thread (a mutex
// would, and could then be released only by the thread that took it). Pipe names are the
// machine's, so runs in every session of the machine keep out of each other; runs on other
// machines, which a flock on a network share would also keep out, are not seen.
#include "platform/folder_lock.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "platform/win32/win32_handle.h"
#include "platform/win32/win32_text.h"

namespace veldiag::platform {
namespace {

struct Held {
  HANDLE pipe = INVALID_HANDLE_VALUE;
  int count = 0;
  std::thread::id owner;  // the thread that took it; only that one nests
};

// The folders this process holds, by identity.
struct HeldFolders {
  std::mutex mutex;
  std::map<std::string, Held> folders;
  // The names under which a held folder was asked for: taking it again under one of them
  // needs no call to the system.
  std::map<std::wstring, std::string> keyOfName;
};

HeldFolders& heldFolders() {
  static HeldFolders held;
  return held;
}

}  // namespace

FolderLock::FolderLock(FolderLock&& other) noexcept : m_key(std::move(other.m_key)) {
  other.m_key.clear();
}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
  if (this != &other) {
    release();
    m_key = std::move(other.m_key);
    other.m_key.clear();
  }
  return *this;
}

FolderLock::~FolderLock() { release(); }

Result<FolderLock> FolderLock::acquire(const std::filesystem::path& hostFolder,
                                       std::chrono::milliseconds wait) {
  FolderLock lock;
  HeldFolders& held = heldFolders();
  {
    std::lock_guard guard(held.mutex);
    auto named = held.keyOfName.find(hostFolder.native());
    if (named != held.keyOfName.end()) {
      Held& mine = held.folders.at(named->second);
      if (mine.owner == std::this_thread::get_id()) {
        ++mine.count;
        lock.m_key = named->second;
        return lock;
      }
    }
  }
  const std::string what = "lock folder " + win32::pathText(hostFolder);
  BY_HANDLE_FILE_INFORMATION info{};
  {
    win32::UniqueHandle folder(
        CreateFileW(win32::callPath(hostFolder).c_str(), FILE_READ_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!folder.isValid()) return win32::lastError(what);
    if (!GetFileInformationByHandle(folder.get(), &info)) return win32::lastError(what);
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      return win32::statusOf(ERROR_DIRECTORY, what);
    }
  }
  char key[64];
  std::snprintf(key, sizeof key, "%08lx-%08lx%08lx", info.dwVolumeSerialNumber, info.nFileIndexHigh,
                info.nFileIndexLow);
  {
    std::lock_guard guard(held.mutex);
    auto found = held.folders.find(key);
    // Another thread's hold is waited for below like another process's.
    if (found != held.folders.end() && found->second.owner == std::this_thread::get_id()) {
      ++found->second.count;
      held.keyOfName[hostFolder.native()] = key;
      lock.m_key = key;
      return lock;
    }
  }
  const std::wstring pipeName = L"\\\\.\\pipe\\veldiag-folder-lock-" + win32::wideOf(key);
  const auto deadline = std::chrono::steady_clock::now() + wait;
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    HANDLE pipe =
        CreateNamedPipeW(pipeName.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_FIRST_PIPE_INSTANCE,
                         PIPE_TYPE_BYTE | PIPE_REJECT_REMOTE_CLIENTS, 1, 0, 0, 0, nullptr);
    if (pipe != INVALID_HANDLE_VALUE) {
      std::lock_guard guard(held.mutex);
      held.folders[key] = Held{pipe, 1, std::this_thread::get_id()};
      held.keyOfName[hostFolder.native()] = key;
      lock.m_key = key;
      return lock;
    }
    const DWORD error = GetLastError();
    // Made already: by another process, or by another thread of this one.
    if (error != ERROR_ACCESS_DENIED && error != ERROR_PIPE_BUSY) {
      return win32::statusOf(error, what);
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      return Status::busy("another process holds the lock on " + win32::pathText(hostFolder));
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(20));
  }
}

void FolderLock::release() {
  if (m_key.empty()) return;
  HeldFolders& held = heldFolders();
  std::lock_guard guard(held.mutex);
  auto found = held.folders.find(m_key);
  if (found != held.folders.end() && --found->second.count == 0) {
    CloseHandle(found->second.pipe);  // the pipe goes with its only handle
    held.folders.erase(found);
    std::erase_if(held.keyOfName, [&](const auto& entry) { return entry.second == m_key; });
  }
  m_key.clear();
}

}  // namespace veldiag::platform
