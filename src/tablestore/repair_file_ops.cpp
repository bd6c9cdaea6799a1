// Durable file operations and the crash hook; see repair_file_ops.h.
#include "tablestore/repair_file_ops.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>
#include <vector>

#include "platform/host.h"

namespace veldiag::tablestore {
namespace {

int g_killAt = 0;
int g_seen = 0;
int g_failAt = 0;
int g_attempts = 0;

// True when the test hook asks this operation to fail.
bool injectedFailure() {
  ++g_attempts;
  return g_failAt > 0 && g_attempts == g_failAt;
}

constexpr size_t kCopyBuffer = 4 << 20;

Status syncFolderOf(const std::filesystem::path& path) {
  std::filesystem::path folder = path.parent_path();
  if (folder.empty()) folder = ".";
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Status::fromErrno(errno, "open folder " + folder.string());
  int rc = ::fsync(fd);
  int err = errno;
  ::close(fd);
  if (rc != 0 && err != EINVAL) return Status::fromErrno(err, "fsync " + folder.string());
  // The host keeps a listing cache for Windows paths; files made here must show in it.
  platform::forgetCachedListing(folder);
  return Status::ok();
}

Status writeAll(int fd, const char* data, size_t size, const std::filesystem::path& path) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Status::fromErrno(errno, "write " + path.string());
    }
    data += n;
    size -= size_t(n);
  }
  return Status::ok();
}

std::filesystem::path temporaryBeside(const std::filesystem::path& target) {
  static std::mt19937 random{std::random_device{}()};
  // Built by appends: GCC 12 at -O3 warns falsely (-Wrestrict) on a chain of string additions.
  std::string name = ".";
  name += target.filename().string();
  name += ".tmp";
  name += std::to_string(random() % 1000000);
  return target.parent_path() / name;
}

// Writes into a temporary file through fill, then moves it over target.
template <typename Fill>
Status replaceThrough(const std::filesystem::path& target, Fill fill) {
  std::filesystem::path temp = temporaryBeside(target);
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return Status::fromErrno(errno, "create " + temp.string());
  Status st = fill(fd, temp);
  if (st && ::fsync(fd) != 0) st = Status::fromErrno(errno, "fsync " + temp.string());
  if (::close(fd) != 0 && st) st = Status::fromErrno(errno, "close " + temp.string());
  if (st && ::rename(temp.c_str(), target.c_str()) != 0) {
    st = Status::fromErrno(errno, "rename to " + target.string());
  }
  if (!st) {
    ::unlink(temp.c_str());
    return st;
  }
  return syncFolderOf(target);
}

}  // namespace

Status durableWrite(const std::filesystem::path& target,
                    std::initializer_list<std::string_view> pieces) {
  if (injectedFailure()) return Status::ioError("write " + target.string() + ": injected failure");
  Status st = replaceThrough(target, [&](int fd, const std::filesystem::path& temp) {
    for (std::string_view piece : pieces)
      VELDIAG_RETURN_IF_ERROR(writeAll(fd, piece.data(), piece.size(), temp));
    return Status::ok();
  });
  fileOperationDone();
  return st;
}

Status durableWriteStream(const std::filesystem::path& target,
                          const std::function<Status(const PieceSink&)>& produce) {
  if (injectedFailure()) return Status::ioError("write " + target.string() + ": injected failure");
  Status st = replaceThrough(target, [&](int fd, const std::filesystem::path& temp) {
    std::string buffer;
    buffer.reserve(kCopyBuffer);
    PieceSink sink = [&](std::string_view piece) -> Status {
      if (buffer.size() + piece.size() > kCopyBuffer) {
        VELDIAG_RETURN_IF_ERROR(writeAll(fd, buffer.data(), buffer.size(), temp));
        buffer.clear();
      }
      if (piece.size() >= kCopyBuffer) return writeAll(fd, piece.data(), piece.size(), temp);
      buffer.append(piece);
      return Status::ok();
    };
    VELDIAG_RETURN_IF_ERROR(produce(sink));
    return writeAll(fd, buffer.data(), buffer.size(), temp);
  });
  fileOperationDone();
  return st;
}

Status durableCopy(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (injectedFailure()) return Status::ioError("copy to " + to.string() + ": injected failure");
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return Status::fromErrno(errno, "open " + from.string());
  std::vector<char> buffer(kCopyBuffer);
  Status st = replaceThrough(to, [&](int fd, const std::filesystem::path& temp) {
    while (true) {
      ssize_t n = ::read(in, buffer.data(), buffer.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return Status::fromErrno(errno, "read " + from.string());
      }
      if (n == 0) return Status::ok();
      VELDIAG_RETURN_IF_ERROR(writeAll(fd, buffer.data(), size_t(n), temp));
    }
  });
  ::close(in);
  fileOperationDone();
  return st;
}

Status durableMove(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (injectedFailure()) return Status::ioError("move to " + to.string() + ": injected failure");
  if (::rename(from.c_str(), to.c_str()) != 0) {
    if (errno == EXDEV) return Status::unsupported("move across file systems: " + to.string());
    return Status::fromErrno(errno, "move " + from.string() + " to " + to.string());
  }
  Status st = syncFolderOf(to);
  if (st) st = syncFolderOf(from);
  fileOperationDone();
  return st;
}

Status durableRemove(const std::filesystem::path& target) {
  struct stat info {};
  if (::lstat(target.c_str(), &info) != 0) {
    if (errno == ENOENT) return Status::ok();
    return Status::fromErrno(errno, "stat " + target.string());
  }
  if (injectedFailure()) return Status::ioError("remove " + target.string() + ": injected failure");
  if (::unlink(target.c_str()) != 0) return Status::fromErrno(errno, "remove " + target.string());
  Status st = syncFolderOf(target);
  fileOperationDone();
  return st;
}

Status syncFile(const std::filesystem::path& target) {
  int fd = ::open(target.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Status::fromErrno(errno, "open " + target.string());
  int rc = ::fsync(fd);
  int err = errno;
  ::close(fd);
  if (rc != 0) return Status::fromErrno(err, "fsync " + target.string());
  return Status::ok();
}

Status makeFolders(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return Status::fromErrno(ec.value(), "create folder " + folder.string());
  platform::forgetCachedListing(folder.parent_path(), true);
  return Status::ok();
}

void fileOperationDone() {
  ++g_seen;
  if (g_killAt > 0 && g_seen == g_killAt) ::kill(::getpid(), SIGKILL);
}

void failFileOperation(int nth) {
  g_failAt = nth;
  g_attempts = 0;
}

void killAfterFileOperation(int nth) {
  g_killAt = nth;
  g_seen = 0;
}

int fileOperationsSeen() { return g_seen; }

}  // namespace veldiag::tablestore
