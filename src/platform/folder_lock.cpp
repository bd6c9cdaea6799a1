// See folder_lock.h. The holds this process has, written once for both builds; the system's part
// is folder_lock_system.h's.
#include "platform/folder_lock.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "platform/folder_lock_system.h"
#include "platform/host_path.h"

namespace veldiag::platform {
namespace {

namespace system = folder_lock_system;

struct Held {
  intptr_t handle = system::OpenedFolder::kNoHandle;
  int count = 0;
  std::thread::id owner;  // the thread that took it; only that one nests
};

// The folders this process holds, by identity: a hold belongs to one open of the folder, so a
// second open in this process would wait for the first.
struct HeldFolders {
  std::mutex mutex;
  std::map<std::string, Held> folders;
  // The names under which a held folder was asked for: taking it again under one of them
  // needs no call to the system.
  std::map<std::filesystem::path::string_type, std::string> keyOfName;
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
  auto opened = system::open(hostFolder);
  if (!opened) return opened.status();
  system::OpenedFolder folder = std::move(opened).value();
  {
    std::lock_guard guard(held.mutex);
    auto found = held.folders.find(folder.key);
    // Another thread's hold is waited for below like another process's: it belongs to another
    // open of the folder.
    if (found != held.folders.end() && found->second.owner == std::this_thread::get_id()) {
      ++found->second.count;
      held.keyOfName[hostFolder.native()] = folder.key;
      system::close(folder.handle);
      lock.m_key = folder.key;
      return lock;
    }
  }
  const auto deadline = std::chrono::steady_clock::now() + wait;
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    auto tried = system::tryHold(folder, hostFolder);
    if (tried && *tried == system::Hold::kHeld) break;
    if (!tried || *tried == system::Hold::kUnsupported) {
      system::close(folder.handle);
      if (!tried) return tried.status();
      return lock;  // not held: the caller goes on without the guard
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      system::close(folder.handle);
      return Status::busy("another process holds the lock on " + hostPathText(hostFolder));
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(20));
  }
  std::lock_guard guard(held.mutex);
  held.folders[folder.key] = Held{folder.handle, 1, std::this_thread::get_id()};
  held.keyOfName[hostFolder.native()] = folder.key;
  lock.m_key = folder.key;
  return lock;
}

void FolderLock::release() {
  if (m_key.empty()) return;
  HeldFolders& held = heldFolders();
  std::lock_guard guard(held.mutex);
  auto found = held.folders.find(m_key);
  if (found != held.folders.end() && --found->second.count == 0) {
    system::close(found->second.handle);  // the hold goes with the only open that had it
    held.folders.erase(found);
    std::erase_if(held.keyOfName, [&](const auto& entry) { return entry.second == m_key; });
  }
  m_key.clear();
}

}  // namespace veldiag::platform
