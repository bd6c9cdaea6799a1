/*
 * Implements the private-folder helpers with raw POSIX calls. Each entry point first opens the
 * folder through openFolder, which refuses a link or a non-folder in the last component, and then
 * works through that descriptor rather than the path. preparePrivateFolder creates or checks the
 * folder and narrows its mode on the opened descriptor. listRegularFiles reads entries relative to
 * the descriptor, and removeRegularFiles deletes what that listing returns.
 */
#include "platform/posix/private_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/folder_listing.h"
#include "platform/posix/posix_files.h"

namespace veldiag::platform {

namespace fs = std::filesystem;

namespace {

constexpr mode_t kPrivate = 0700;

// Owns one descriptor and closes it on destruction, so the early returns in preparePrivateFolder
// leave nothing open; a negative value is never closed, and copying is deleted so no descriptor is
// closed twice.
class Descriptor {
 public:
  explicit Descriptor(int fd) : m_fd(fd) {}
  ~Descriptor() {
    if (m_fd >= 0) ::close(m_fd);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return m_fd; }

 private:
  int m_fd;
};

// The folder opened without following a link in its last component.
Result<int> openFolder(const fs::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) return fd;
  const int err = errno;
  struct stat st;
  // O_NOFOLLOW meeting a link gives ELOOP, and a non-folder gives ENOTDIR; lstat tells the two
  // apart so the message names the real reason. Any other error, or a failed lstat, goes through
  // fromErrno.
  if ((err == ELOOP || err == ENOTDIR) && ::lstat(folder.c_str(), &st) == 0) {
    if (S_ISLNK(st.st_mode)) {
      return Status::accessDenied(folder.string() + " is a link; it is not followed");
    }
    return Status::accessDenied(folder.string() + " is not a folder");
  }
  return Status::fromErrno(err, "open folder " + folder.string());
}

}  // namespace

Status preparePrivateFolder(const fs::path& folder) {
  // EEXIST is not a failure here, because an existing entry is checked below instead; the later
  // fchmod brings any mode other than 0700 back to it.
  if (::mkdir(folder.c_str(), kPrivate) != 0 && errno != EEXIST) {
    return Status::fromErrno(errno, "create folder " + folder.string());
  }
  Result<int> opened = openFolder(folder);
  if (!opened) return opened.status();
  Descriptor fd(*opened);
  struct stat st;
  // fstat on the opened descriptor checks the owner and mode of the object that was opened, not
  // whatever the path names afterwards.
  if (::fstat(fd.get(), &st) != 0) return Status::fromErrno(errno, "stat " + folder.string());
  if (st.st_uid != ::geteuid()) {
    return Status::accessDenied(folder.string() + " belongs to another user (uid " +
                                std::to_string(st.st_uid) + "); it is not used");
  }
  // All of 07777 is compared, so a set sticky or setuid bit also counts as different; fchmod is
  // skipped only when the mode is exactly 0700.
  if ((st.st_mode & 07777) != kPrivate && ::fchmod(fd.get(), kPrivate) != 0) {
    return Status::fromErrno(errno, "make " + folder.string() + " private");
  }
  return Status::ok();
}

Result<std::vector<RegularFile>> listRegularFiles(const fs::path& folder) {
  Result<int> opened = openFolder(folder);
  if (!opened) return opened.status();
  // On success the DIR takes over the descriptor and closedir closes it; on failure the descriptor
  // must be closed by hand.
  DIR* dir = ::fdopendir(*opened);
  if (dir == nullptr) {
    const int err = errno;
    ::close(*opened);
    return Status::fromErrno(err, "list " + folder.string());
  }
  std::vector<RegularFile> files;
  // errno is cleared before each readdir because a null return means either the end of the listing
  // (errno stays 0) or a read error (errno set).
  errno = 0;
  while (dirent* entry = ::readdir(dir)) {
    struct stat st;
    // AT_SYMLINK_NOFOLLOW makes a link report itself, so links to regular files are left out; an
    // entry that vanishes between readdir and fstatat is simply skipped.
    if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(st.st_mode)) {
      files.push_back({entry->d_name, static_cast<uint64_t>(st.st_size)});
    }
    errno = 0;
  }
  const int err = errno;
  ::closedir(dir);
  if (err != 0) return Status::fromErrno(err, "list " + folder.string());
  std::sort(files.begin(), files.end(), [](const RegularFile& a, const RegularFile& b) {
    return comesBeforeInFolder(a.name, b.name);
  });
  return files;
}

Status removeRegularFiles(const fs::path& folder) {
  auto files = listRegularFiles(folder);
  if (!files) return files.status();
  Status first;
  for (const RegularFile& file : *files) {
    Status removed = posix::removeFile(folder / file.name);
    // A file already gone counts as removed. Only the first other failure is kept, and later
    // failures never replace it.
    if (first.isOk() && removed.code() != StatusCode::kNotFound) first = removed;
  }
  return first;
}

}  // namespace veldiag::platform
