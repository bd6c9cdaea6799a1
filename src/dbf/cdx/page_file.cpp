#include "dbf/cdx/page_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>
#include <utility>

namespace veldiag::dbf::cdx {

PageFile::PageFile(PageFile&& o) noexcept
    : m_fd(std::exchange(o.m_fd, -1)),
      m_path(std::move(o.m_path)),
      m_size(o.m_size),
      m_isWritable(o.m_isWritable),
      m_unsynced(o.m_unsynced) {}

PageFile& PageFile::operator=(PageFile&& o) noexcept {
  if (this != &o) {
    close();
    m_fd = std::exchange(o.m_fd, -1);
    m_path = std::move(o.m_path);
    m_size = o.m_size;
    m_isWritable = o.m_isWritable;
    m_unsynced = o.m_unsynced;
  }
  return *this;
}

PageFile::~PageFile() { close(); }

void PageFile::close() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
}

Result<PageFile> PageFile::open(const std::string& path, bool isWritable) {
  PageFile f;
  f.m_fd = ::open(path.c_str(), (isWritable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  if (f.m_fd < 0) return Status::fromErrno(errno, "open " + path);
  f.m_path = path;
  f.m_isWritable = isWritable;
  VELDIAG_RETURN_IF_ERROR(f.refreshSize());
  return f;
}

Result<PageFile> PageFile::create(const std::string& path) {
  PageFile f;
  f.m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (f.m_fd < 0) return Status::fromErrno(errno, "create " + path);
  f.m_path = path;
  f.m_isWritable = true;
  f.m_unsynced = true;
  return f;
}

Status PageFile::refreshSize() {
  struct stat st {};
  if (::fstat(m_fd, &st) != 0) return Status::fromErrno(errno, "stat " + m_path);
  m_size = uint64_t(st.st_size);
  return Status::ok();
}

Status PageFile::read(uint64_t offset, void* buffer, size_t length) const {
  auto* p = static_cast<char*>(buffer);
  size_t done = 0;
  while (done < length) {
    ssize_t n = ::pread(m_fd, p + done, length - done, off_t(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return Status::fromErrno(errno, "read " + m_path);
    }
    if (n == 0) return Status::corruption(m_path + ": read past the end of the file");
    done += size_t(n);
  }
  return Status::ok();
}

Status PageFile::write(uint64_t offset, const void* buffer, size_t length) {
  if (!m_isWritable) return Status::accessDenied(m_path + " is open read-only");
  auto* p = static_cast<const char*>(buffer);
  size_t done = 0;
  while (done < length) {
    ssize_t n = ::pwrite(m_fd, p + done, length - done, off_t(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return Status::fromErrno(errno, "write " + m_path);
    }
    done += size_t(n);
  }
  if (offset + length > m_size) m_size = offset + length;
  m_unsynced = true;
  return Status::ok();
}

Status PageFile::sync() {
  if (!m_unsynced) return Status::ok();
  if (::fsync(m_fd) != 0) return Status::fromErrno(errno, "fsync " + m_path);
  m_unsynced = false;
  return Status::ok();
}

Status PageFile::truncate(uint64_t size) {
  if (::ftruncate(m_fd, off_t(size)) != 0) return Status::fromErrno(errno, "truncate " + m_path);
  m_size = size;
  m_unsynced = true;
  return Status::ok();
}

Status PageFile::lockByte(uint64_t offset, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    struct flock fl {};
    // A read-only open cannot hold a write lock; its read lock still keeps writers out.
    fl.l_type = m_isWritable ? F_WRLCK : F_RDLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = off_t(offset);
    fl.l_len = 1;
    if (::fcntl(m_fd, F_OFD_SETLK, &fl) == 0) return Status::ok();
    if (errno != EAGAIN && errno != EACCES && errno != EINTR) {
      return Status::fromErrno(errno, "lock " + m_path);
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      return Status::busy(m_path + ": the index is locked by another program");
    }
    std::this_thread::sleep_for(pause);
    if (pause < std::chrono::milliseconds(50)) pause *= 2;
  }
}

Status PageFile::unlockByte(uint64_t offset) {
  struct flock fl {};
  fl.l_type = F_UNLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = off_t(offset);
  fl.l_len = 1;
  if (::fcntl(m_fd, F_OFD_SETLK, &fl) != 0) return Status::fromErrno(errno, "unlock " + m_path);
  return Status::ok();
}

}  // namespace veldiag::dbf::cdx
