// The .cdx file on disk, a platform::File (platform/file.h) opened through an Env
// (platform/env.h), with what the index needs of it: reads that must be satisfied in full, its
// size kept at hand, fsync only after a change, and the one-byte index lock as an
// open-file-description byte-range lock (so two opens in one process exclude each other as two
// programs would). Knows nothing of pages' contents; the index classes own that.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include "base/result.h"
#include "platform/env.h"
#include "platform/file.h"

namespace veldiag::dbf::cdx {

class PageFile {
 public:
  PageFile() = default;
  PageFile(PageFile&& other) noexcept = default;
  PageFile& operator=(PageFile&& other) noexcept = default;
  PageFile(const PageFile&) = delete;
  PageFile& operator=(const PageFile&) = delete;
  ~PageFile() = default;

  // Opens an existing file. NotFound / AccessDenied / IoError from the system.
  static Result<PageFile> open(platform::Env& env, const std::filesystem::path& path,
                               bool isWritable);
  // Creates (or empties) a file for writing.
  static Result<PageFile> create(platform::Env& env, const std::filesystem::path& path);

  const std::filesystem::path& path() const { return m_path; }
  // The path as UTF-8 text, for messages.
  const std::string& pathText() const { return m_text; }
  uint64_t size() const { return m_size; }
  bool isWritable() const { return m_isWritable; }
  // Re-reads the size from the system (another program may have grown the file).
  Status refreshSize();

  // A read that cannot be satisfied in full is Corruption (the file is shorter than its pointers).
  Status read(uint64_t offset, void* buffer, size_t length) const;
  Status write(uint64_t offset, const void* buffer, size_t length);
  // Flushes to the disk what this handle changed; nothing to do (no system call) when it changed
  // nothing since it was opened or last synced.
  Status sync();
  Status truncate(uint64_t size);

  // Exclusive lock of one byte (a shared one when open read-only), retried with back-off until
  // timeout; Busy when it stays taken.
  Status lockByte(uint64_t offset, std::chrono::milliseconds timeout);
  Status unlockByte(uint64_t offset);

 private:
  platform::File m_file;
  std::filesystem::path m_path;
  std::string m_text;
  uint64_t m_size = 0;
  bool m_isWritable = false;
  bool m_unsynced = false;  // written, truncated or created since the last sync
};

}  // namespace veldiag::dbf::cdx
