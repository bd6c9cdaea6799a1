// See folder_lock.h.
#include "platform/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace veldiag::platform {
namespace {

struct Held {
  int fd = -1;
  int count = 0;
  std::thread::id owner;  // the thread that took it; only that one nests
};

// The folders this process holds, by device and inode: a flock belongs to one open of the
// folder, so a second open in this process would wait for the first.
struct HeldFolders {
  std::mutex mutex;
  std::map<std::string, Held> folders;
  // The names under which a held folder was asked for: taking it again under one of them
  // needs no call to the system.
  std::map<std::string, std::string> keyOfName;
};

HeldFolders& heldFolders() {
  static HeldFolders held;
  return held;
}

bool flockUnsupported(int err) {
  return err == ENOLCK || err == EOPNOTSUPP || err == EINVAL || err == EBADF || err == ENOSYS;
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
  int fd = ::open(hostFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Status::fromErrno(errno, "lock folder " + hostFolder.string());
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    Status failed = Status::fromErrno(errno, "lock folder " + hostFolder.string());
    ::close(fd);
    return failed;
  }
  std::string key = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
  {
    std::lock_guard guard(held.mutex);
    auto found = held.folders.find(key);
    // Another thread's hold is waited for below like another process's: a flock belongs to one
    // open of the folder, and this open is a second one.
    if (found != held.folders.end() && found->second.owner == std::this_thread::get_id()) {
      ++found->second.count;
      held.keyOfName[hostFolder.native()] = key;
      ::close(fd);
      lock.m_key = key;
      return lock;
    }
  }
  auto deadline = std::chrono::steady_clock::now() + wait;
  auto pause = std::chrono::milliseconds(1);
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int err = errno;
    if (err == EINTR) continue;
    if (err != EWOULDBLOCK) {
      ::close(fd);
      if (flockUnsupported(err)) return lock;
      return Status::fromErrno(err, "lock folder " + hostFolder.string());
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      ::close(fd);
      return Status::busy("another process holds the lock on " + hostFolder.string());
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(20));
  }
  std::lock_guard guard(held.mutex);
  held.folders[key] = Held{fd, 1, std::this_thread::get_id()};
  held.keyOfName[hostFolder.native()] = key;
  lock.m_key = key;
  return lock;
}

void FolderLock::release() {
  if (m_key.empty()) return;
  HeldFolders& held = heldFolders();
  std::lock_guard guard(held.mutex);
  auto found = held.folders.find(m_key);
  if (found != held.folders.end() && --found->second.count == 0) {
    ::close(found->second.fd);  // closing the only open of the folder releases the flock
    held.folders.erase(found);
    std::erase_if(held.keyOfName, [&](const auto& entry) { return entry.second == m_key; });
  }
  m_key.clear();
}

}  // namespace veldiag::platform
