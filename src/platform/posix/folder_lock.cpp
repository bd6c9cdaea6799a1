// POSIX part of the folder lock (folder_lock_system.h): a BSD flock on the folder itself,
// through a descriptor of the folder; the folder's device and inode are its identity.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/folder_lock_system.h"

namespace veldiag::platform::folder_lock_system {
namespace {

bool flockUnsupported(int err) {
  return err == ENOLCK || err == EOPNOTSUPP || err == EINVAL || err == EBADF || err == ENOSYS;
}

}  // namespace

Result<OpenedFolder> open(const std::filesystem::path& hostFolder) {
  int fd = ::open(hostFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Status::fromErrno(errno, "lock folder " + hostFolder.string());
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    Status failed = Status::fromErrno(errno, "lock folder " + hostFolder.string());
    ::close(fd);
    return failed;
  }
  return OpenedFolder{std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino), fd};
}

Result<Hold> tryHold(OpenedFolder& folder, const std::filesystem::path& hostFolder) {
  while (::flock(int(folder.handle), LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    if (err == EINTR) continue;
    if (err == EWOULDBLOCK) return Hold::kBusy;
    if (flockUnsupported(err)) return Hold::kUnsupported;
    return Status::fromErrno(err, "lock folder " + hostFolder.string());
  }
  return Hold::kHeld;
}

void close(intptr_t handle) {
  // Closing the only open of the folder releases the flock.
  if (handle != OpenedFolder::kNoHandle) ::close(int(handle));
}

}  // namespace veldiag::platform::folder_lock_system
