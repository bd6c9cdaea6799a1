// A POSIX file descriptor with the few calls the engine needs: positioned reads and writes that
// retry short transfers, size, sync, truncate, exclusive byte-range locks (open-file-
// description locks where the kernel has them, so two tables opened on one file in one process
// lock against each other as two programs would), and the whole-file BSD flock by which other
// engines mark a table open (formats.md "Locking"). Owns the descriptor; not copyable.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "base/result.h"
#include "base/status.h"

namespace veldiag::dbf {

class OsFile {
 public:
  enum class Mode { kRead, kReadWrite };

  OsFile() = default;
  ~OsFile();
  OsFile(OsFile&& other) noexcept;
  OsFile& operator=(OsFile&& other) noexcept;
  OsFile(const OsFile&) = delete;
  OsFile& operator=(const OsFile&) = delete;

  // Opens an existing file. EACCES/EPERM/EROFS come back as kAccessDenied.
  static Result<OsFile> open(const std::filesystem::path& path, Mode mode);
  // Creates a new file (fails when it exists), mode 0644 less the umask.
  static Result<OsFile> create(const std::filesystem::path& path);
  // Creates a uniquely named temporary file beside path ("<name>.tmpXXXXXX").
  static Result<OsFile> createTemporaryBeside(const std::filesystem::path& path,
                                              std::filesystem::path* tempPath);

  bool isOpen() const { return m_fd >= 0; }
  int fd() const { return m_fd; }

  // Reads up to size bytes at offset; returns how many were read (less only at end of file).
  Result<size_t> readAt(uint64_t offset, void* buffer, size_t size) const;
  Status writeAt(uint64_t offset, const void* data, size_t size);
  Result<uint64_t> size() const;
  Status sync();
  Status truncate(uint64_t size);
  void close();

  // Exclusive lock on [offset, offset+length). Retries for up to timeoutMs while another
  // program holds it; kBusy when it stays held.
  Status lock(uint64_t offset, uint64_t length, int timeoutMs = 10000);
  Status tryLock(uint64_t offset, uint64_t length) { return lock(offset, length, 0); }
  void unlock(uint64_t offset, uint64_t length);
  // A shared (read) lock, taken once without waiting.
  Status lockShared(uint64_t offset, uint64_t length);

  // A BSD flock on the whole file, taken (or converted) without waiting: kBusy while another
  // open of the file holds a conflicting one. A conversion that fails may have lost the lock
  // held before (flock converts by releasing first); take it again. On file systems that
  // emulate flock with byte-range locks (NFS, SMB), where it would block our own record locks,
  // nothing is taken and ok comes back.
  Status flockShared() { return flockWhole(false); }
  Status flockExclusive() { return flockWhole(true); }

 private:
  explicit OsFile(int fd) : m_fd(fd) {}
  Status flockWhole(bool exclusive);
  int m_fd = -1;
};

// Whether flock on this descriptor is a lock of its own kind, which byte-range locks never meet
// (false on NFS and SMB, which emulate it with a byte-range lock over the whole file).
bool flockIsSeparate(int fd);

// Renames from over to and makes the rename durable (syncs the folder).
Status replaceFile(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace veldiag::dbf
