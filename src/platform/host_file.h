// An open host file, owned by the value that holds it (closed when it goes away). It reads, writes
// and reads lines as the product's file statements did: a line ends at CR LF, LF or CR alone.
// A file opened to replace its contents is written beside the target under a temporary name and
// moves over the target only when close() succeeds (after fsync), so a failure or a crash never
// leaves a half-written file in its place. Path resolution and the Windows rules for read-only
// files are left to host.h, which opens these; the file itself is a File (file.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/file.h"

namespace veldiag::platform {

class Env;

enum class OpenMode {
  kRead,       // existing file, reading only
  kReplace,    // new contents for a new or existing file, written in full on close()
  kReadWrite,  // existing or new file, read and written in place
  kAppend,     // existing or new file, every write goes to its end
};

class HostFile {
 public:
  // kNotFound when a file to read does not exist (or its folder for the other modes), kAccessDenied
  // when the host refuses, kIoError otherwise.
  // The file is opened, and for kReplace put in place, through env (env.h), which must outlive
  // it.
  static Result<HostFile> open(Env& env, const std::filesystem::path& hostPath, OpenMode mode);

  HostFile() = default;
  HostFile(HostFile&& other) noexcept;
  HostFile& operator=(HostFile&& other) noexcept;
  HostFile(const HostFile&) = delete;
  HostFile& operator=(const HostFile&) = delete;
  // Closes as close() does; its Status is lost, so writers call close() themselves.
  ~HostFile();

  bool isOpen() const { return m_file.isOpen(); }
  OpenMode mode() const { return m_mode; }
  const std::filesystem::path& path() const { return m_path; }

  // Up to size bytes from the current position; 0 at the end of the file.
  Result<size_t> read(void* buffer, size_t size);
  // The next line without its line end; nullopt at the end of the file (or on a read error, which
  // readStatus() then tells).
  std::optional<std::string> readLine();
  const Status& readStatus() const { return m_readStatus; }
  // Everything from the current position to the end.
  Result<std::string> readAll();

  Status write(std::string_view bytes);
  Status seek(uint64_t offset);
  Result<uint64_t> size() const;

  // A file that only proves a folder can be written (and is deleted at once) need not reach the
  // disk: close() then skips the flushes to the device, not the checks of each step.
  void setScratch() { m_scratch = true; }

  // Flushes and closes. For kReplace, moves the new contents over the target; after a failed
  // write the temporary file is removed instead and the target is left as it was.
  Status close();

 private:
  HostFile(Env& env, File file, OpenMode mode, std::filesystem::path path,
           std::filesystem::path tempPath)
      : m_env(&env),
        m_file(std::move(file)),
        m_mode(mode),
        m_path(std::move(path)),
        m_tempPath(std::move(tempPath)) {}
  void dropReadAhead();
  bool fillReadAhead();

  Env* m_env = nullptr;
  File m_file;
  uint64_t m_position = 0;  // where the next read or write goes (not for kAppend)
  OpenMode m_mode = OpenMode::kRead;
  std::filesystem::path m_path;
  std::filesystem::path m_tempPath;  // kReplace only
  bool m_writeFailed = false;
  bool m_scratch = false;
  std::string m_readAhead;  // bytes read from the host but not yet given out
  size_t m_readAheadPos = 0;
  Status m_readStatus;
};

}  // namespace veldiag::platform
