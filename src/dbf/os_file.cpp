#include "dbf/os_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace veldiag::dbf {

namespace {

// One locking call; falls back to classic process-owned locks where the kernel lacks OFD locks.
int setLock(int fd, short type, uint64_t offset, uint64_t length) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = off_t(offset);
  fl.l_len = off_t(length);
  fl.l_pid = 0;
#ifdef F_OFD_SETLK
  if (::fcntl(fd, F_OFD_SETLK, &fl) == 0) return 0;
  if (errno != EINVAL) return -1;
#endif
  return ::fcntl(fd, F_SETLK, &fl);
}

}  // namespace

OsFile::~OsFile() { close(); }

OsFile::OsFile(OsFile&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }

OsFile& OsFile::operator=(OsFile&& other) noexcept {
  if (this != &other) {
    close();
    m_fd = other.m_fd;
    other.m_fd = -1;
  }
  return *this;
}

Result<OsFile> OsFile::open(const std::filesystem::path& path, Mode mode) {
  int flags = (mode == Mode::kRead ? O_RDONLY : O_RDWR) | O_CLOEXEC;
  int fd = ::open(path.c_str(), flags);
  if (fd < 0) return Status::fromErrno(errno, "open " + path.string());
  struct stat st {};
  if (::fstat(fd, &st) == 0 && !S_ISREG(st.st_mode)) {
    ::close(fd);
    return Status::invalidArgument(path.string() + " is not a regular file");
  }
  return OsFile(fd);
}

Result<OsFile> OsFile::create(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return Status::fromErrno(errno, "create " + path.string());
  return OsFile(fd);
}

Result<OsFile> OsFile::createTemporaryBeside(const std::filesystem::path& path,
                                             std::filesystem::path* tempPath) {
  std::string pattern = path.string() + ".tmpXXXXXX";
  int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) return Status::fromErrno(errno, "create a temporary file beside " + path.string());
  *tempPath = pattern;
  return OsFile(fd);
}

Result<size_t> OsFile::readAt(uint64_t offset, void* buffer, size_t size) const {
  size_t done = 0;
  auto* out = static_cast<char*>(buffer);
  while (done < size) {
    ssize_t n = ::pread(m_fd, out + done, size - done, off_t(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return Status::fromErrno(errno, "read");
    }
    if (n == 0) break;
    done += size_t(n);
  }
  return done;
}

Status OsFile::writeAt(uint64_t offset, const void* data, size_t size) {
  size_t done = 0;
  const auto* in = static_cast<const char*>(data);
  while (done < size) {
    ssize_t n = ::pwrite(m_fd, in + done, size - done, off_t(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return Status::fromErrno(errno, "write");
    }
    done += size_t(n);
  }
  return Status::ok();
}

Result<uint64_t> OsFile::size() const {
  struct stat st {};
  if (::fstat(m_fd, &st) != 0) return Status::fromErrno(errno, "stat");
  return uint64_t(st.st_size);
}

Status OsFile::sync() {
  if (::fsync(m_fd) != 0) return Status::fromErrno(errno, "fsync");
  return Status::ok();
}

Status OsFile::truncate(uint64_t size) {
  if (::ftruncate(m_fd, off_t(size)) != 0) return Status::fromErrno(errno, "truncate");
  return Status::ok();
}

void OsFile::close() {
  if (m_fd >= 0) {
    ::close(m_fd);
    m_fd = -1;
  }
}

Status OsFile::lock(uint64_t offset, uint64_t length, int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  auto pause = std::chrono::microseconds(200);
  for (;;) {
    if (setLock(m_fd, F_WRLCK, offset, length) == 0) return Status::ok();
    if (errno != EACCES && errno != EAGAIN && errno != EINTR) {
      return Status::fromErrno(errno, "lock");
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      return Status::busy("another program holds the lock at byte " + std::to_string(offset));
    }
    std::this_thread::sleep_for(pause);
    if (pause < std::chrono::milliseconds(20)) pause *= 2;
  }
}

void OsFile::unlock(uint64_t offset, uint64_t length) {
  // Unlocking a range we hold cannot fail in a way the caller could act on.
  (void)setLock(m_fd, F_UNLCK, offset, length);
}

Status OsFile::lockShared(uint64_t offset, uint64_t length) {
  if (setLock(m_fd, F_RDLCK, offset, length) == 0) return Status::ok();
  return Status::fromErrno(errno, "lock");
}

bool flockIsSeparate(int fd) {
  // Magic numbers of statfs(2): NFS, CIFS, SMB2, SMB.
  constexpr long kEmulating[] = {0x6969, long(0xFF534D42), long(0xFE534D42), 0x517B};
  struct statfs fs {};
  if (::fstatfs(fd, &fs) != 0) return true;
  for (long magic : kEmulating) {
    if (long(fs.f_type) == magic) return false;
  }
  return true;
}

Status OsFile::flockWhole(bool exclusive) {
  if (!flockIsSeparate(m_fd)) return Status::ok();
  for (;;) {
    if (::flock(m_fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0) return Status::ok();
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return Status::busy("another program holds a flock on the file");
    return Status::fromErrno(errno, "flock");
  }
}

Status replaceFile(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) {
    return Status::fromErrno(errno, "rename " + from.string() + " to " + to.string());
  }
  auto folder = to.parent_path();
  if (folder.empty()) folder = ".";
  int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    // A folder that cannot be synced (some network file systems) still has the rename.
    (void)::fsync(dfd);
    ::close(dfd);
  }
  return Status::ok();
}

}  // namespace veldiag::dbf
