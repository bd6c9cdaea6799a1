#include "platform/host_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

#include "platform/fault_injection.h"

namespace veldiag::platform {

namespace {

constexpr size_t kReadChunk = 64 * 1024;

std::filesystem::path temporarySibling(const std::filesystem::path& target, int attempt) {
  static std::atomic<unsigned> counter{0};
  // Built by appending: "literal" + string trips a false GCC 12 warning at -O3.
  std::string name = ".";
  name += target.filename().string();
  name += ".~vd" + std::to_string(::getpid());
  name += '_';
  name += std::to_string(counter++);
  name += '_';
  name += std::to_string(attempt);
  return target.parent_path() / name;
}

Status syncFolderOf(const std::filesystem::path& path) {
  std::filesystem::path folder = path.parent_path();
  if (folder.empty()) folder = ".";
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Status::fromErrno(errno, folder.string());
  ::fsync(fd);  // best effort: some file systems refuse fsync on folders
  ::close(fd);
  return Status::ok();
}

}  // namespace

Result<HostFile> HostFile::open(const std::filesystem::path& hostPath, OpenMode mode) {
  if (int err = 0; shouldFail(FaultPoint::kOpen, err))
    return Status::fromErrno(err, hostPath.string());
  int flags = O_CLOEXEC;
  std::filesystem::path openPath = hostPath;
  std::filesystem::path tempPath;
  switch (mode) {
    case OpenMode::kRead:
      flags |= O_RDONLY;
      break;
    case OpenMode::kReadWrite:
      flags |= O_RDWR | O_CREAT;
      break;
    case OpenMode::kAppend:
      flags |= O_WRONLY | O_CREAT | O_APPEND;
      break;
    case OpenMode::kReplace:
      flags |= O_WRONLY | O_CREAT | O_EXCL;
      break;
  }
  struct stat st;
  bool exists = ::stat(hostPath.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) {
    return Status::accessDenied(hostPath.string() + ": is a folder");
  }
  int fd = -1;
  if (mode == OpenMode::kReplace) {
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
      tempPath = temporarySibling(hostPath, attempt);
      fd = ::open(tempPath.c_str(), flags, 0666);
      if (fd < 0 && errno != EEXIST) break;
    }
  } else {
    fd = ::open(openPath.c_str(), flags, 0666);
  }
  if (fd < 0) return Status::fromErrno(errno, hostPath.string());
  // The new contents take the place of the old file: keep its permissions.
  if (mode == OpenMode::kReplace && exists) (void)::fchmod(fd, st.st_mode & 07777);
  return HostFile(fd, mode, hostPath, tempPath);
}

HostFile::HostFile(HostFile&& other) noexcept { *this = std::move(other); }

HostFile& HostFile::operator=(HostFile&& other) noexcept {
  if (this != &other) {
    (void)close();  // the Status of an implicit close has nowhere to go
    m_fd = other.m_fd;
    m_mode = other.m_mode;
    m_path = std::move(other.m_path);
    m_tempPath = std::move(other.m_tempPath);
    m_writeFailed = other.m_writeFailed;
    m_readAhead = std::move(other.m_readAhead);
    m_readAheadPos = other.m_readAheadPos;
    m_readStatus = other.m_readStatus;
    m_closeHook = std::move(other.m_closeHook);
    other.m_closeHook = nullptr;
    other.m_fd = -1;
  }
  return *this;
}

HostFile::~HostFile() { (void)close(); }  // writers call close() themselves to see its Status

bool HostFile::fillReadAhead() {
  m_readAhead.erase(0, m_readAheadPos);
  m_readAheadPos = 0;
  size_t old = m_readAhead.size();
  m_readAhead.resize(old + kReadChunk);
  ssize_t n;
  int err = 0;
  if (shouldFail(FaultPoint::kRead, err)) {
    n = -1;
  } else {
    do {
      n = ::read(m_fd, m_readAhead.data() + old, kReadChunk);
    } while (n < 0 && errno == EINTR);
    err = errno;
  }
  if (n < 0) {
    m_readStatus = Status::fromErrno(err, m_path.string());
    n = 0;
  }
  m_readAhead.resize(old + size_t(n));
  return n > 0;
}

Status HostFile::dropReadAhead() {
  size_t unread = m_readAhead.size() - m_readAheadPos;
  m_readAhead.clear();
  m_readAheadPos = 0;
  if (unread > 0 && ::lseek(m_fd, -off_t(unread), SEEK_CUR) < 0) {
    return Status::fromErrno(errno, m_path.string());
  }
  return Status::ok();
}

Result<size_t> HostFile::read(void* buffer, size_t size) {
  if (m_fd < 0) return Status::invalidArgument("file is not open");
  size_t buffered = m_readAhead.size() - m_readAheadPos;
  if (buffered > 0) {
    size_t n = std::min(buffered, size);
    std::copy_n(m_readAhead.data() + m_readAheadPos, n, static_cast<char*>(buffer));
    m_readAheadPos += n;
    return n;
  }
  if (int err = 0; shouldFail(FaultPoint::kRead, err))
    return Status::fromErrno(err, m_path.string());
  ssize_t n;
  do {
    n = ::read(m_fd, buffer, size);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return Status::fromErrno(errno, m_path.string());
  return size_t(n);
}

std::optional<std::string> HostFile::readLine() {
  if (m_fd < 0) return std::nullopt;
  size_t scanFrom = m_readAheadPos;
  bool atEnd = false;
  while (true) {
    size_t end = m_readAhead.find_first_of("\r\n", scanFrom);
    // A CR that is the last byte read so far may be the first half of a CR LF.
    bool complete = end != std::string::npos &&
                    (atEnd || m_readAhead[end] == '\n' || end + 1 < m_readAhead.size());
    if (complete) {
      std::string line = m_readAhead.substr(m_readAheadPos, end - m_readAheadPos);
      size_t next = end + 1;
      if (m_readAhead[end] == '\r' && next < m_readAhead.size() && m_readAhead[next] == '\n') {
        ++next;
      }
      m_readAheadPos = next;
      return line;
    }
    if (atEnd) {
      if (m_readAheadPos == m_readAhead.size()) return std::nullopt;
      std::string line = m_readAhead.substr(m_readAheadPos);  // the last line has no line end
      m_readAheadPos = m_readAhead.size();
      return line;
    }
    size_t rescan = (end == std::string::npos ? m_readAhead.size() : end) - m_readAheadPos;
    atEnd = !fillReadAhead();  // moves the unread bytes to the front
    scanFrom = m_readAheadPos + rescan;
  }
}

Result<std::string> HostFile::readAll() {
  if (m_fd < 0) return Status::invalidArgument("file is not open");
  std::string out = m_readAhead.substr(m_readAheadPos);
  m_readAhead.clear();
  m_readAheadPos = 0;
  char buffer[kReadChunk];
  while (true) {
    if (int err = 0; shouldFail(FaultPoint::kRead, err)) {
      return Status::fromErrno(err, m_path.string());
    }
    ssize_t n = ::read(m_fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Status::fromErrno(errno, m_path.string());
    if (n == 0) break;
    out.append(buffer, size_t(n));
  }
  return out;
}

Status HostFile::write(std::string_view bytes) {
  if (m_fd < 0) return Status::invalidArgument("file is not open");
  if (m_mode == OpenMode::kRead) return Status::invalidArgument("file is open for reading only");
  VELDIAG_RETURN_IF_ERROR(dropReadAhead());
  if (int err = 0; shouldFail(FaultPoint::kWrite, err)) {
    m_writeFailed = true;
    return Status::fromErrno(err, m_path.string());
  }
  while (!bytes.empty()) {
    ssize_t n = ::write(m_fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      m_writeFailed = true;
      return Status::fromErrno(errno, m_path.string());
    }
    bytes.remove_prefix(size_t(n));
  }
  return Status::ok();
}

Status HostFile::seek(uint64_t offset) {
  if (m_fd < 0) return Status::invalidArgument("file is not open");
  m_readAhead.clear();
  m_readAheadPos = 0;
  if (::lseek(m_fd, off_t(offset), SEEK_SET) < 0) return Status::fromErrno(errno, m_path.string());
  return Status::ok();
}

Result<uint64_t> HostFile::size() const {
  if (m_fd < 0) return Status::invalidArgument("file is not open");
  struct stat st;
  if (::fstat(m_fd, &st) != 0) return Status::fromErrno(errno, m_path.string());
  return uint64_t(st.st_size);
}

Status HostFile::close() {
  if (m_fd < 0) return Status::ok();
  Status result;
  if (int err = 0; shouldFail(FaultPoint::kClose, err)) {
    result = Status::fromErrno(err, m_path.string());
    m_writeFailed = true;
  } else if (m_mode != OpenMode::kRead && ::fsync(m_fd) != 0) {
    result = Status::fromErrno(errno, m_path.string());
    m_writeFailed = true;
  }
  if (::close(m_fd) != 0 && result.isOk()) {
    result = Status::fromErrno(errno, m_path.string());
    m_writeFailed = true;
  }
  m_fd = -1;
  if (m_mode == OpenMode::kReplace) {
    if (m_writeFailed) {
      ::unlink(m_tempPath.c_str());
      if (result.isOk()) result = Status::ioError(m_path.string() + ": an earlier write failed");
    } else if (::rename(m_tempPath.c_str(), m_path.c_str()) != 0) {
      result = Status::fromErrno(errno, m_path.string());
      ::unlink(m_tempPath.c_str());
    } else {
      (void)syncFolderOf(m_path);  // best effort: the rename itself has happened
    }
  }
  if (m_closeHook) {
    auto hook = std::move(m_closeHook);
    m_closeHook = nullptr;
    hook();
  }
  return result;
}

Status writeFileAtomically(const std::filesystem::path& hostPath, std::string_view bytes) {
  auto file = HostFile::open(hostPath, OpenMode::kReplace);
  if (!file) return file.status();
  Status written = file->write(bytes);
  Status closed = file->close();
  return written.isOk() ? closed : written;
}

}  // namespace veldiag::platform
