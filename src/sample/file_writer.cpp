#include "sample/file_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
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

void syncFolder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;  // best effort: the data itself is already on the disk
  const int ignored = ::fsync(fd);
  (void)ignored;
  ::close(fd);
}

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
  if (::fsync(temporary.fd()) != 0) return Status::fromErrno(errno, temporaryPath.string());
  if (temporary.close() != 0) return Status::fromErrno(errno, temporaryPath.string());
  if (::rename(temporaryPath.c_str(), path.c_str()) != 0) {
    return Status::fromErrno(errno, path.string());
  }
  temporary.keep();
  syncFolder(folder);
  return Status::ok();
}

}  // namespace veldiag::sample
