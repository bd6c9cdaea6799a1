#include "sample/file_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace veldiag::sample {
namespace {

// Closes the descriptor and removes the temporary file unless released.
class TemporaryFile {
 public:
  explicit TemporaryFile(std::filesystem::path path) : m_path(std::move(path)) {
    ::unlink(m_path.c_str());  // a leftover of an earlier interrupted run of this process id
    m_fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    m_created = m_fd >= 0;
  }
  ~TemporaryFile() {
    if (m_fd >= 0) ::close(m_fd);
    if (m_created && !m_kept) ::unlink(m_path.c_str());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  int fd() const { return m_fd; }
  const std::filesystem::path& path() const { return m_path; }
  int close() {
    const int result = ::close(m_fd);
    m_fd = -1;
    return result;
  }
  void keep() { m_kept = true; }

 private:
  std::filesystem::path m_path;
  int m_fd = -1;
  bool m_created = false;
  bool m_kept = false;
};

}  // namespace

Status writeFileAtomically(const std::filesystem::path& path, std::string_view bytes) {
  const std::filesystem::path folder = path.parent_path();
  std::error_code ec;
  if (!folder.empty()) {
    std::filesystem::create_directories(folder, ec);
    if (ec) return Status::fromErrno(ec.value(), folder.string());
  }
  std::filesystem::path temporaryPath = path;
  temporaryPath += ".tmp" + std::to_string(::getpid());
  TemporaryFile temporary(temporaryPath);
  if (temporary.fd() < 0) return Status::fromErrno(errno, temporaryPath.string());
  size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(temporary.fd(), bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Status::fromErrno(errno, temporaryPath.string());
    }
    written += size_t(n);
  }
  if (temporary.close() != 0) return Status::fromErrno(errno, temporaryPath.string());
  if (::rename(temporaryPath.c_str(), path.c_str()) != 0) {
    return Status::fromErrno(errno, path.string());
  }
  temporary.keep();
  return Status::ok();
}

Status copyFileAtomically(const std::filesystem::path& from, const std::filesystem::path& to) {
  const int source = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (source < 0) return Status::fromErrno(errno, from.string());
  std::string bytes;
  char buffer[1 << 16];
  Status st;
  for (;;) {
    const ssize_t n = ::read(source, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      st = Status::fromErrno(errno, from.string());
      break;
    }
    bytes.append(buffer, size_t(n));
  }
  ::close(source);
  if (!st) return st;
  return writeFileAtomically(to, bytes);
}

Status syncFileSystemOf(const std::filesystem::path& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Status::fromErrno(errno, folder.string());
  const int synced = ::syncfs(fd);
  const int error = errno;
  ::close(fd);
  if (synced != 0) return Status::fromErrno(error, folder.string() + ": cannot flush to the disk");
  return Status::ok();
}

}  // namespace veldiag::sample
