// An open file as every layer holds it: positioned reads and writes, its size, truncation, fsync,
// and the byte-range and whole-file locks of shared access. Files are opened only through an Env
// (env.h), whose implementation puts its own OpenFile behind the handle: the Linux build a file
// descriptor, a fault-injecting Env (fault_env.h) a wrapper that fails or counts each call. The
// engine's table, memo and index files, the repair's durable steps and the host's file statements
// (host_file.h) all stand on it.
//
// Locks (src/dbf/formats.md, "Locking"): byte-range locks are open-file-description locks where
// the kernel has them, so two opens of one file in one process lock against each other as two
// programs would; the whole-file lock is a BSD flock, by which independent engines mark a file
// open, and is skipped on file systems that emulate it with byte-range locks (isFlockSeparate()).
// A File owns what it holds (closed when it goes away); not copyable.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/status.h"

namespace veldiag::platform {

enum class FileMode {
  kRead,              // an existing regular file, read only
  kReadWrite,         // an existing regular file, read and written
  kCreateNew,         // a new file, read and written; kIoError when the name exists
  kCreateOrTruncate,  // a new or emptied file, read and written
  kOpenOrCreate,      // an existing or new file, read and written in place
  kAppend,            // an existing or new file, written only at its end (append())
};

enum class LockKind { kShared, kExclusive };

// How long a byte-range lock is waited for: retried with back-off from firstPause (doubling up to
// longestPause) for up to timeout while another open holds a conflicting one.
struct LockWait {
  std::chrono::milliseconds timeout{0};
  std::chrono::microseconds firstPause{200};
  std::chrono::microseconds longestPause{20000};
};

// An open file as one implementation of the Env (env.h) holds it; File below is its owner and
// what every caller uses. The contracts are File's.
class OpenFile {
 public:
  virtual ~OpenFile() = default;
  virtual Result<size_t> readAt(uint64_t offset, void* buffer, size_t size) const = 0;
  virtual Status writeAt(uint64_t offset, const void* data, size_t size) = 0;
  virtual Status append(const void* data, size_t size) = 0;
  virtual Result<uint64_t> size() const = 0;
  virtual Status sync() = 0;
  virtual Status truncate(uint64_t size) = 0;
  virtual Status close() = 0;
  virtual Result<unsigned> permissions() const = 0;
  virtual Status setPermissions(unsigned permissions) = 0;
  virtual Status lock(uint64_t offset, uint64_t length, LockKind kind, const LockWait& wait,
                      const std::string& busyText) = 0;
  virtual Status unlock(uint64_t offset, uint64_t length) = 0;
  virtual bool rangeLockedElsewhere(uint64_t offset, uint64_t length) const = 0;
  virtual Status flock(LockKind kind) = 0;
  virtual Status unflock() = 0;
  virtual bool isFlockSeparate() const = 0;
};

class File {
 public:
  File() = default;
  explicit File(std::unique_ptr<OpenFile> open) : m_open(std::move(open)) {}
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  bool isOpen() const { return m_open != nullptr; }

  // Reads up to size bytes at offset; returns how many were read (fewer only at the end of the
  // file). Short transfers and interrupted calls are retried.
  Result<size_t> readAt(uint64_t offset, void* buffer, size_t size) const;
  Status writeAt(uint64_t offset, const void* data, size_t size);
  // Writes at the end of the file (kAppend; elsewhere at the descriptor's position).
  Status append(const void* data, size_t size);
  Result<uint64_t> size() const;
  Status sync();
  Status truncate(uint64_t size);
  // Closes the descriptor; what close(2) reports comes back (nothing to do when not open).
  Status close();

  // The permission bits (07777), and setting them.
  Result<unsigned> permissions() const;
  Status setPermissions(unsigned permissions);

  // A lock on [offset, offset+length), retried with back-off from firstPause (doubling up to
  // longestPause) for up to timeout while another open holds a conflicting one; kBusy with
  // busyText when it stays held. A shared lock needs the file open for reading, an exclusive one
  // open for writing.
  using Wait = LockWait;
  Status lock(uint64_t offset, uint64_t length, LockKind kind, const Wait& wait,
              const std::string& busyText);
  // Releases a range this open holds.
  Status unlock(uint64_t offset, uint64_t length);
  // Whether another open of the file holds a lock that an exclusive lock on the range would meet
  // (asked, nothing taken); false when the system cannot tell.
  bool rangeLockedElsewhere(uint64_t offset, uint64_t length) const;

  // A BSD flock on the whole file, taken (or converted) without waiting: kBusy while another
  // open of the file holds a conflicting one. A conversion that fails may have lost the lock
  // held before (flock converts by releasing first); take it again. Where the file system
  // emulates flock with byte-range locks (NFS, SMB), which would block our own record locks,
  // nothing is taken and ok comes back.
  Status flock(LockKind kind);
  Status unflock();
  // Whether flock on this file is a lock of its own kind, which byte-range locks never meet
  // (false on NFS and SMB).
  bool isFlockSeparate() const;

 private:
  std::unique_ptr<OpenFile> m_open;
};

// The same failure told under another name: "<what>: <the system's reason>" (a Status of these
// functions reads "<operation>: <reason>"), for callers that name their files their own way.
// A Status without a system reason comes back as it is.
Status retitled(const Status& status, std::string_view what);

// What tells two names of one file apart from two files.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
  auto operator<=>(const FileIdentity&) const = default;
};

}  // namespace veldiag::platform
