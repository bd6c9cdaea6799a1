// The engine's view of a table or memo file: platform::File (platform/file.h), opened through the
// engine's Env (platform/env.h), with the calls in the shape the engine uses them: exclusive
// byte-range locks waited for in milliseconds, the shared lock every open holds on its marker,
// and the whole-file BSD flock by which other engines mark a table open (formats.md "Locking").
// Owns the file; not copyable.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "base/result.h"
#include "base/status.h"
#include "platform/env.h"
#include "platform/file.h"

namespace veldiag::dbf {

class OsFile {
 public:
  enum class Mode { kRead, kReadWrite };

  OsFile() = default;

  // Opens an existing regular file. EACCES/EPERM/EROFS come back as kAccessDenied.
  static Result<OsFile> open(platform::Env& env, const std::filesystem::path& path, Mode mode) {
    return wrap(env.openHostFile(
        path, mode == Mode::kRead ? platform::FileMode::kRead : platform::FileMode::kReadWrite));
  }
  // Creates a new file (fails when it exists), mode 0644 less the umask.
  static Result<OsFile> create(platform::Env& env, const std::filesystem::path& path) {
    return wrap(env.openHostFile(path, platform::FileMode::kCreateNew, 0644));
  }
  // Creates a uniquely named temporary file beside path ("<name>.tmpXXXXXX").
  static Result<OsFile> createTemporaryBeside(platform::Env& env, const std::filesystem::path& path,
                                              std::filesystem::path* tempPath) {
    return wrap(env.createTemporaryBeside(path, tempPath));
  }

  bool isOpen() const { return m_file.isOpen(); }
  platform::File& file() { return m_file; }

  // Reads up to size bytes at offset; returns how many were read (less only at end of file).
  Result<size_t> readAt(uint64_t offset, void* buffer, size_t size) const {
    return m_file.readAt(offset, buffer, size);
  }
  Status writeAt(uint64_t offset, const void* data, size_t size) {
    return m_file.writeAt(offset, data, size);
  }
  Result<uint64_t> size() const { return m_file.size(); }
  Status sync() { return m_file.sync(); }
  Status truncate(uint64_t size) { return m_file.truncate(size); }
  void close() { (void)m_file.close(); }  // nothing was written since the last sync

  // Exclusive lock on [offset, offset+length). Retries for up to timeoutMs while another
  // program holds it; kBusy when it stays held.
  Status lock(uint64_t offset, uint64_t length, int timeoutMs = 10000) {
    platform::File::Wait wait;
    wait.timeout = std::chrono::milliseconds(timeoutMs);
    return m_file.lock(offset, length, platform::LockKind::kExclusive, wait,
                       "another program holds the lock at byte " + std::to_string(offset));
  }
  Status tryLock(uint64_t offset, uint64_t length) { return lock(offset, length, 0); }
  void unlock(uint64_t offset, uint64_t length) {
    // Unlocking a range we hold cannot fail in a way the caller could act on.
    (void)m_file.unlock(offset, length);
  }
  // A shared (read) lock, taken once without waiting.
  Status lockShared(uint64_t offset, uint64_t length) {
    return m_file.lock(offset, length, platform::LockKind::kShared, {}, "lock");
  }

  // The whole-file flock (platform::File::flock): kBusy while another open holds a conflicting
  // one; nothing taken on file systems that emulate it.
  Status flockShared() { return m_file.flock(platform::LockKind::kShared); }
  Status flockExclusive() { return m_file.flock(platform::LockKind::kExclusive); }

 private:
  static Result<OsFile> wrap(Result<platform::File> file) {
    if (!file) return file.status();
    OsFile wrapped;
    wrapped.m_file = std::move(file).value();
    return wrapped;
  }
  platform::File m_file;
};

}  // namespace veldiag::dbf
