// POSIX implementation of file.h.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/file.h"
#include "platform/posix/posix_files.h"

namespace veldiag::platform {

namespace {

// One locking call; falls back to classic process-owned locks where the kernel lacks OFD locks.
int setLock(int fd, short type, uint64_t offset, uint64_t length) {
  // OFD locks belong to the open file description rather than the process. Two descriptors of one
  // file in the same process therefore conflict with each other, and closing another descriptor
  // does not drop them. l_pid must be 0 for them.
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = off_t(offset);
  fl.l_len = off_t(length);
  fl.l_pid = 0;
#ifdef F_OFD_SETLK
  // Only EINVAL, the kernel refusing the OFD command, falls back to F_SETLK. Any other failure,
  // such as EAGAIN for a conflicting lock, returns -1 with errno left for lock() to sort.
  if (::fcntl(fd, F_OFD_SETLK, &fl) == 0) return 0;
  if (errno != EINVAL) return -1;
#endif
  return ::fcntl(fd, F_SETLK, &fl);
}

// kAppend opens write-only with O_APPEND, so every write lands at the current end of the file. A
// value outside the enum opens read-only.
int openFlags(FileMode mode) {
  switch (mode) {
    case FileMode::kRead:
      return O_RDONLY;
    case FileMode::kReadWrite:
      return O_RDWR;
    case FileMode::kCreateNew:
      return O_RDWR | O_CREAT | O_EXCL;
    case FileMode::kCreateOrTruncate:
      return O_RDWR | O_CREAT | O_TRUNC;
    case FileMode::kOpenOrCreate:
      return O_RDWR | O_CREAT;
    case FileMode::kAppend:
      return O_WRONLY | O_CREAT | O_APPEND;
  }
  return O_RDONLY;
}

// A file descriptor as the Env's file.
class PosixFile final : public OpenFile {
 public:
  // Takes ownership of fd. The destructor closes it and drops any close error.
  explicit PosixFile(int fd) : m_fd(fd) {}
  ~PosixFile() override { (void)close(); }
  Result<size_t> readAt(uint64_t offset, void* buffer, size_t size) const override;
  Status writeAt(uint64_t offset, const void* data, size_t size) override;
  Status append(const void* data, size_t size) override;
  Result<uint64_t> size() const override;
  Status sync() override;
  Status truncate(uint64_t size) override;
  Status close() override;
  Result<unsigned> permissions() const override;
  Status setPermissions(unsigned permissions) override;
  Status lock(uint64_t offset, uint64_t length, LockKind kind, const LockWait& wait,
              const std::string& busyText) override;
  Status unlock(uint64_t offset, uint64_t length) override;
  bool rangeLockedElsewhere(uint64_t offset, uint64_t length) const override;
  Status flock(LockKind kind) override;
  Status unflock() override;
  bool isFlockSeparate() const override;

 private:
  int m_fd = -1;
};

// Wrapping the descriptor at once means every early return after this point closes it through the
// File.
File fileOf(int fd) { return File(std::make_unique<PosixFile>(fd)); }

}  // namespace

Result<File> posix::openFile(const std::filesystem::path& path, FileMode mode,
                             unsigned permissions) {
  // An existing file is opened without waiting: opening a named pipe for reading would otherwise
  // block until some other program opens it for writing. Such a file is refused just below, and
  // a regular file gets its ordinary blocking mode back.
  const bool existing = mode == FileMode::kRead || mode == FileMode::kReadWrite;
  const int flags = openFlags(mode) | O_CLOEXEC | (existing ? O_NONBLOCK : 0);
  int fd = ::open(path.c_str(), flags, mode_t(permissions));
  if (fd < 0) return Status::fromErrno(errno, "open " + path.string());
  // The File owns fd from here, so refusing a non-regular file below also closes it.
  File file = fileOf(fd);
  if (existing) {
    struct stat st {};
    if (::fstat(fd, &st) == 0 && !S_ISREG(st.st_mode)) {
      return Status::invalidArgument(path.string() + " is not a regular file");
    }
    // Clears only O_NONBLOCK and keeps the other status flags, so reads and writes on the regular
    // file block as usual.
    if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
      return Status::fromErrno(errno, "open " + path.string());
    }
  }
  return file;
}

// Opens one name at a time with openat from the folder just opened, using O_NOFOLLOW, so no link
// at any level is followed and ".." is refused. For example, root /a with relative "b/./c" gives
// names {b, c}: b is opened as a folder, then c is opened non-blocking.
Result<File> posix::openRegularBelow(const std::filesystem::path& root,
                                     const std::filesystem::path& relative) {
  std::vector<std::string> names;
  // relative_path() drops any root, so "/x/y" is walked as x then y below root.
  for (const std::filesystem::path& part : relative.relative_path()) {
    // A trailing slash yields an empty element, and "." adds nothing. Both are skipped.
    if (part.empty() || part == ".") continue;
    if (part == "..")
      return Status::accessDenied((root / relative).string() + " leaves " + root.string());
    names.push_back(part.string());
  }
  if (names.empty()) return Status::invalidArgument((root / relative).string() + " names no file");
  int folder = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return Status::fromErrno(errno, "open " + root.string());
  std::filesystem::path reached = root;
  for (size_t i = 0; i < names.size(); ++i) {
    const bool last = i + 1 == names.size();
    reached /= names[i];
    // O_NONBLOCK: a named pipe is refused below, never waited on.
    const int flags =
        O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | (last ? O_NONBLOCK : O_DIRECTORY);
    const int next = ::openat(folder, names[i].c_str(), flags);
    // errno is saved before close(), which may overwrite it.
    const int openError = errno;
    ::close(folder);
    if (next < 0) {
      // O_NOFOLLOW reports a link as ELOOP (O_PATH-less opens of a link to a folder too).
      if (openError == ELOOP) {
        return Status::accessDenied(reached.string() + " is a link, not followed");
      }
      // A middle name that is not a folder fails with ENOTDIR. An lstat-style look at the path
      // tells a link apart from a plain file, so a link is reported as a refusal.
      if (openError == ENOTDIR && !last) {
        struct stat st {};
        if (::fstatat(AT_FDCWD, reached.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISLNK(st.st_mode)) {
          return Status::accessDenied(reached.string() + " is a link, not followed");
        }
      }
      return Status::fromErrno(openError, "open " + reached.string());
    }
    folder = next;
  }
  // The last descriptor is the file. A folder named last opens fine with O_RDONLY and is refused
  // by the S_ISREG check below.
  File file = fileOf(folder);
  struct stat st {};
  if (::fstat(folder, &st) != 0) return Status::fromErrno(errno, "stat " + reached.string());
  if (!S_ISREG(st.st_mode))
    return Status::invalidArgument(reached.string() + " is not a regular file");
  if (::fcntl(folder, F_SETFL, ::fcntl(folder, F_GETFL) & ~O_NONBLOCK) != 0) {
    return Status::fromErrno(errno, "open " + reached.string());
  }
  return file;
}

Result<uint64_t> posix::freeSpace(const std::filesystem::path& path) {
  struct statvfs fs {};
  if (::statvfs(path.c_str(), &fs) != 0)
    return Status::fromErrno(errno, "statvfs " + path.string());
  // f_bavail counts blocks free to unprivileged users and f_frsize is the block unit. For example,
  // 1000 blocks of 4096 bytes give 4096000.
  return uint64_t(fs.f_bavail) * uint64_t(fs.f_frsize);
}

Result<File> posix::createTemporaryBeside(const std::filesystem::path& path,
                                          std::filesystem::path* tempPath) {
  // mkostemp replaces the six X's with unique characters and creates the file exclusively. For
  // example, /d/report.txt becomes something like /d/report.txt.tmpAb12Cd. Staying in the same
  // folder keeps a later renameFile on one file system.
  std::string pattern = path.string() + ".tmpXXXXXX";
  int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) return Status::fromErrno(errno, "create a temporary file beside " + path.string());
  *tempPath = pattern;
  return fileOf(fd);
}

// The name is unlinked right after creation, so the storage lives only as long as the descriptor
// and is freed even if the process dies.
Result<File> posix::createAnonymous(const std::filesystem::path& folder) {
  std::string pattern = (folder / "veldiag-XXXXXX").string();
  int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) return Status::fromErrno(errno, "create a temporary file in " + folder.string());
  ::unlink(pattern.c_str());  // gone with the descriptor, whatever happens
  return fileOf(fd);
}

namespace {

// Loops over short reads and retries EINTR. It stops early only at end of file, so asking for 100
// bytes of a 60-byte file at offset 0 returns 60.
Result<size_t> PosixFile::readAt(uint64_t offset, void* buffer, size_t size) const {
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

// pwrite may write fewer bytes than asked. The loop resumes at offset + done until all size bytes
// are written or an error other than EINTR occurs.
Status PosixFile::writeAt(uint64_t offset, const void* data, size_t size) {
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

// Uses write rather than pwrite, so on a descriptor opened with O_APPEND each chunk goes to the
// end of the file.
Status PosixFile::append(const void* data, size_t size) {
  const auto* in = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(m_fd, in, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Status::fromErrno(errno, "write");
    }
    in += n;
    size -= size_t(n);
  }
  return Status::ok();
}

Result<uint64_t> PosixFile::size() const {
  struct stat st {};
  if (::fstat(m_fd, &st) != 0) return Status::fromErrno(errno, "stat");
  return uint64_t(st.st_size);
}

Status PosixFile::sync() {
  if (::fsync(m_fd) != 0) return Status::fromErrno(errno, "fsync");
  return Status::ok();
}

Status PosixFile::truncate(uint64_t size) {
  if (::ftruncate(m_fd, off_t(size)) != 0) return Status::fromErrno(errno, "truncate");
  return Status::ok();
}

// Marks the descriptor closed before reporting any error, so a second close, including the
// destructor's, does nothing.
Status PosixFile::close() {
  if (m_fd < 0) return Status::ok();
  int rc = ::close(m_fd);
  m_fd = -1;
  if (rc != 0) return Status::fromErrno(errno, "close");
  return Status::ok();
}

Result<unsigned> PosixFile::permissions() const {
  struct stat st {};
  if (::fstat(m_fd, &st) != 0) return Status::fromErrno(errno, "stat");
  // The 07777 mask keeps the permission, setuid, setgid and sticky bits and drops the file-type
  // bits.
  return unsigned(st.st_mode & 07777);
}

Status PosixFile::setPermissions(unsigned permissions) {
  if (::fchmod(m_fd, mode_t(permissions)) != 0) return Status::fromErrno(errno, "chmod");
  return Status::ok();
}

// Retries a non-blocking lock, sleeping between tries. The pause doubles while it is below
// longestPause, so a first pause of 10ms with a longest of 75ms sleeps 10, 20, 40, 80, 80 and so
// on. The deadline is checked only after a failed try, so a zero timeout still makes one attempt.
Status PosixFile::lock(uint64_t offset, uint64_t length, LockKind kind, const LockWait& wait,
                       const std::string& busyText) {
  auto deadline = std::chrono::steady_clock::now() + wait.timeout;
  auto pause = wait.firstPause;
  short type = kind == LockKind::kShared ? F_RDLCK : F_WRLCK;
  for (;;) {
    if (setLock(m_fd, type, offset, length) == 0) return Status::ok();
    // EACCES and EAGAIN mean a conflicting lock and EINTR an interruption. Any other error ends
    // the wait at once.
    if (errno != EACCES && errno != EAGAIN && errno != EINTR) {
      return Status::fromErrno(errno, "lock");
    }
    if (std::chrono::steady_clock::now() >= deadline) return Status::busy(busyText);
    std::this_thread::sleep_for(pause);
    if (pause < wait.longestPause) pause *= 2;
  }
}

Status PosixFile::unlock(uint64_t offset, uint64_t length) {
  if (setLock(m_fd, F_UNLCK, offset, length) != 0) return Status::fromErrno(errno, "unlock");
  return Status::ok();
}

// Asks whether a write lock on the range would conflict. The kernel sets l_type to F_UNLCK when
// nothing blocks it. Locks held through this same description are not counted, and a failed query
// answers false.
bool PosixFile::rangeLockedElsewhere(uint64_t offset, uint64_t length) const {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = off_t(offset);
  fl.l_len = off_t(length);
#ifdef F_OFD_GETLK
  if (::fcntl(m_fd, F_OFD_GETLK, &fl) != 0) return false;
#else
  if (::fcntl(m_fd, F_GETLK, &fl) != 0) return false;
#endif
  return fl.l_type != F_UNLCK;
}

// Returns false when the file lives on one of the listed file-system types, which makes flock() a
// no-op there. It also returns true when fstatfs fails.
bool PosixFile::isFlockSeparate() const {
  // Magic numbers of statfs(2): NFS, CIFS, SMB2, SMB.
  constexpr long kEmulating[] = {0x6969, long(0xFF534D42), long(0xFE534D42), 0x517B};
  struct statfs fs {};
  if (::fstatfs(m_fd, &fs) != 0) return true;
  for (long magic : kEmulating) {
    if (long(fs.f_type) == magic) return false;
  }
  return true;
}

// Never waits: a conflicting flock returns busy at once, unlike lock(), and EINTR is retried.
Status PosixFile::flock(LockKind kind) {
  if (!isFlockSeparate()) return Status::ok();
  for (;;) {
    if (::flock(m_fd, (kind == LockKind::kExclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0) {
      return Status::ok();
    }
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return Status::busy("another program holds a flock on the file");
    return Status::fromErrno(errno, "flock");
  }
}

Status PosixFile::unflock() {
  if (::flock(m_fd, LOCK_UN) != 0) return Status::fromErrno(errno, "flock");
  return Status::ok();
}

}  // namespace

// Within one file system, rename replaces an existing target in one step. Crossing file systems
// (EXDEV) is reported as unsupported rather than as a plain errno failure.
Status posix::renameFile(const std::filesystem::path& from, const std::filesystem::path& to) {
  const std::string what = "rename " + from.string() + " to " + to.string();
  if (::rename(from.c_str(), to.c_str()) != 0) {
    if (errno == EXDEV) return Status::unsupported("move across file systems: " + to.string());
    return Status::fromErrno(errno, what);
  }
  return Status::ok();
}

Status posix::removeFile(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) != 0) return Status::fromErrno(errno, "remove " + path.string());
  return Status::ok();
}

// A folder that already exists is not an error for create_directories, so this succeeds for it.
Status posix::createFolders(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return Status::fromErrno(ec.value(), "create folder " + folder.string());
  return Status::ok();
}

// fsync on a folder makes name changes in it, such as creations and renames, durable. EINVAL from
// file systems that cannot sync a folder is treated as success.
Status posix::syncFolder(const std::filesystem::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Status::fromErrno(errno, "open folder " + folder.string());
  int rc = ::fsync(fd);
  int err = errno;
  ::close(fd);
  if (rc != 0 && err != EINVAL) return Status::fromErrno(err, "fsync " + folder.string());
  return Status::ok();
}

// An empty path means the current directory. syncfs flushes the whole file system holding the
// folder, not just the folder.
Status posix::syncFileSystem(const std::filesystem::path& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Status::fromErrno(errno, folder.string());
  const int synced = ::syncfs(fd);
  const int error = errno;
  ::close(fd);
  if (synced != 0) return Status::fromErrno(error, folder.string() + ": cannot flush to the disk");
  return Status::ok();
}

Result<std::filesystem::path> posix::createUniqueFolder(const std::filesystem::path& parent,
                                                        std::string_view prefix) {
  // For example, parent /tmp with prefix "run-" gives the pattern /tmp/run-XXXXXX. mkdtemp fills
  // in the X's and creates the folder with mode 0700.
  std::string pattern = (parent / prefix).string() + "XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    return Status::fromErrno(errno, "create folder in " + parent.string());
  }
  return std::filesystem::path(pattern);
}

bool posix::isWritableFolder(const std::filesystem::path& folder) {
  // access() checks with the real user and group IDs, and its answer holds only at the moment of
  // the call.
  return ::access(folder.c_str(), W_OK) == 0;
}

// lstat does not follow links, so a dangling link counts as existing. Only ENOENT means absent,
// and errors such as EACCES are returned.
Result<bool> posix::pathExists(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0) return true;
  if (errno == ENOENT) return false;
  return Status::fromErrno(errno, "stat " + path.string());
}

// stat follows links, so the permissions of a link's target are returned.
Result<unsigned> posix::pathPermissions(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return Status::fromErrno(errno, "stat " + path.string());
  return unsigned(st.st_mode & 07777);
}

Status posix::setPathPermissions(const std::filesystem::path& path, unsigned permissions) {
  if (::chmod(path.c_str(), mode_t(permissions)) != 0) {
    return Status::fromErrno(errno, "chmod " + path.string());
  }
  return Status::ok();
}

// The umask can only be read by setting it, so it is set to 0 and restored at once. For example,
// 0666 with a umask of 022 gives 0644.
unsigned posix::creationPermissions(unsigned permissions) {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return permissions & ~unsigned(mask);
}

// Device and inode together identify a file. stat follows links, so a link and its target get the
// same identity, and any stat failure gives nullopt.
std::optional<FileIdentity> posix::fileIdentity(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileIdentity{uint64_t(st.st_dev), uint64_t(st.st_ino)};
}

}  // namespace veldiag::platform
