/*
 * Implements HostFile over a File from the Env. Reads pass through a read-ahead buffer,
 * m_readAhead, which is given out from m_readAheadPos. m_position counts the bytes already taken
 * from the host, so it runs ahead of what the caller has consumed by the unread part of that
 * buffer. write() drops the buffer to bring the two back together, and seek() discards it.
 * kReplace writes to a temporary sibling, and close() renames that file over the target only if
 * every write, sync and close succeeded.
 */
#include "platform/host_file.h"

#include <algorithm>
#include <atomic>
#include <cerrno>

#include "platform/dos_attributes.h"
#include "platform/env.h"
#include "platform/host_path.h"

namespace veldiag::platform {

namespace {

// Size of each read-ahead fill and of each read in readAll.
constexpr size_t kReadChunk = 64 * 1024;

// For target "data.txt", pid 42, counter 0 and attempt 0 this gives ".data.txt.~vd42_0_0" in the
// target's folder. The pid separates processes, and the process-wide atomic counter separates
// HostFiles in one process, even on different threads.
std::filesystem::path temporarySibling(Env& env, const std::filesystem::path& target, int attempt) {
  static std::atomic<unsigned> counter{0};
  // Built by appending: "literal" + string trips a false GCC 12 warning at -O3.
  std::string name = ".";
  name += hostPathText(target.filename());
  name += ".~vd" + std::to_string(env.currentProcessId());
  name += '_';
  name += std::to_string(counter++);
  name += '_';
  name += std::to_string(attempt);
  return target.parent_path() / hostPathOf(name);
}

// kReplace opens the fresh temporary name, so it asks for kCreateNew: an existing file of that
// name is a collision to retry, not something to overwrite. The final return is reached only for a
// value outside the enum.
FileMode fileMode(OpenMode mode) {
  switch (mode) {
    case OpenMode::kRead:
      return FileMode::kRead;
    case OpenMode::kReadWrite:
      return FileMode::kOpenOrCreate;
    case OpenMode::kAppend:
      return FileMode::kAppend;
    case OpenMode::kReplace:
      return FileMode::kCreateNew;
  }
  return FileMode::kRead;
}

}  // namespace

// The folder check comes before any open, so a folder gives kAccessDenied whatever the mode.
Result<HostFile> HostFile::open(Env& env, const std::filesystem::path& hostPath, OpenMode mode) {
  std::filesystem::path tempPath;
  const Env::PathKind kind = env.pathKind(hostPath);
  if (kind == Env::PathKind::kFolder) {
    return Status::accessDenied(hostPath.string() + ": is a folder");
  }
  Result<File> file = Status::ioError(hostPath.string());
  if (mode == OpenMode::kReplace) {
    // Stops at the first name that opens, or as soon as a failed name does not exist on the host.
    // A missing folder therefore fails once instead of a hundred times, and only name collisions
    // are retried.
    for (int attempt = 0; attempt < 100; ++attempt) {
      tempPath = temporarySibling(env, hostPath, attempt);
      file = env.openHostFile(tempPath, fileMode(mode));
      if (file || !env.pathExists(tempPath).valueOr(false)) break;
    }
  } else {
    file = env.openHostFile(hostPath, fileMode(mode));
  }
  // Retitled with the target path, so the caller never sees the temporary name.
  if (!file) return retitled(file.status(), hostPath.string());
  // The new contents take the place of the old file: keep its permissions.
  if (mode == OpenMode::kReplace && kind != Env::PathKind::kMissing) {
    if (auto permissions = env.pathPermissions(hostPath)) (void)file->setPermissions(*permissions);
  }
  return HostFile(env, std::move(file).value(), mode, hostPath, tempPath);
}

// Members start at their defaults, so the close() inside the assignment finds nothing open and
// returns at once.
HostFile::HostFile(HostFile&& other) noexcept { *this = std::move(other); }

// Closing first matters for kReplace: the file held here is put in place (or discarded) before
// this object takes over other's state.
HostFile& HostFile::operator=(HostFile&& other) noexcept {
  if (this != &other) {
    (void)close();  // the Status of an implicit close has nowhere to go
    m_env = other.m_env;
    m_file = std::move(other.m_file);
    m_position = other.m_position;
    m_mode = other.m_mode;
    m_path = std::move(other.m_path);
    m_tempPath = std::move(other.m_tempPath);
    m_writeFailed = other.m_writeFailed;
    m_readAhead = std::move(other.m_readAhead);
    m_readAheadPos = other.m_readAheadPos;
    m_readStatus = other.m_readStatus;
    m_scratch = other.m_scratch;
  }
  return *this;
}

HostFile::~HostFile() { (void)close(); }  // writers call close() themselves to see its Status

// Compacts the unread bytes to the front, then appends up to one chunk read at m_position. A read
// error is kept in m_readStatus and counts as 0 bytes, so callers see it as the end of the file.
bool HostFile::fillReadAhead() {
  m_readAhead.erase(0, m_readAheadPos);
  m_readAheadPos = 0;
  size_t old = m_readAhead.size();
  m_readAhead.resize(old + kReadChunk);
  auto n = m_file.readAt(m_position, m_readAhead.data() + old, kReadChunk);
  if (!n) m_readStatus = retitled(n.status(), m_path.string());
  size_t got = n.valueOr(0);
  m_position += got;
  m_readAhead.resize(old + got);
  return got > 0;
}

// Example: m_position 100 with 30 bytes buffered, 10 of them given out, leaves 20 unread, so
// m_position becomes 80, the first byte the caller has not consumed.
void HostFile::dropReadAhead() {
  size_t unread = m_readAhead.size() - m_readAheadPos;
  m_readAhead.clear();
  m_readAheadPos = 0;
  m_position -= unread;
}

// Buffered bytes are served first and may be fewer than size; the host is read directly into the
// caller's buffer only when nothing is buffered.
Result<size_t> HostFile::read(void* buffer, size_t size) {
  if (!isOpen()) return Status::invalidArgument("file is not open");
  size_t buffered = m_readAhead.size() - m_readAheadPos;
  if (buffered > 0) {
    size_t n = std::min(buffered, size);
    std::copy_n(m_readAhead.data() + m_readAheadPos, n, static_cast<char*>(buffer));
    m_readAheadPos += n;
    return n;
  }
  auto n = m_file.readAt(m_position, buffer, size);
  if (!n) return retitled(n.status(), m_path.string());
  m_position += *n;
  return *n;
}

// scanFrom keeps bytes that were already checked from being scanned again after each refill.
std::optional<std::string> HostFile::readLine() {
  if (!isOpen()) return std::nullopt;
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
      // CR LF is one line end, so the LF is skipped along with the CR.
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
    // Counts the bytes after m_readAheadPos that are already scanned. A trailing CR is not
    // counted, so it is checked again once the next byte is present. In CrLfSplitAcrossReadChunks
    // the first fill ends with the CR at 65535, so rescan is 65535. After the refill the scan
    // starts there and finds CR followed by LF.
    size_t rescan = (end == std::string::npos ? m_readAhead.size() : end) - m_readAheadPos;
    atEnd = !fillReadAhead();  // moves the unread bytes to the front
    scanFrom = m_readAheadPos + rescan;
  }
}

Result<std::string> HostFile::readAll() {
  if (!isOpen()) return Status::invalidArgument("file is not open");
  // Starts with the bytes readLine has buffered but not given out, so none are lost.
  std::string out = m_readAhead.substr(m_readAheadPos);
  m_readAhead.clear();
  m_readAheadPos = 0;
  char buffer[kReadChunk];
  while (true) {
    auto n = m_file.readAt(m_position, buffer, sizeof buffer);
    if (!n) return retitled(n.status(), m_path.string());
    if (*n == 0) break;
    m_position += *n;
    out.append(buffer, *n);
  }
  return out;
}

Status HostFile::write(std::string_view bytes) {
  if (!isOpen()) return Status::invalidArgument("file is not open");
  if (m_mode == OpenMode::kRead) return Status::invalidArgument("file is open for reading only");
  // A write after readLine goes right after the line given out, not after the chunk read ahead of
  // it.
  dropReadAhead();
  Status written = m_mode == OpenMode::kAppend
                       ? m_file.append(bytes.data(), bytes.size())
                       : m_file.writeAt(m_position, bytes.data(), bytes.size());
  if (!written) {
    // Remembered so that close() discards the temporary file of a kReplace instead of putting it
    // in place.
    m_writeFailed = true;
    return retitled(written, m_path.string());
  }
  m_position += bytes.size();
  return Status::ok();
}

Status HostFile::seek(uint64_t offset) {
  if (!isOpen()) return Status::invalidArgument("file is not open");
  // No host call is made, so an offset past the end is not checked here.
  m_readAhead.clear();
  m_readAheadPos = 0;
  m_position = offset;
  return Status::ok();
}

Result<uint64_t> HostFile::size() const {
  if (!isOpen()) return Status::invalidArgument("file is not open");
  auto size = m_file.size();
  if (!size) return retitled(size.status(), m_path.string());
  return *size;
}

// Steps run in order: sync (skipped for kRead and scratch files), close, then for kReplace the
// rename or the removal. Only the first error is returned; later ones only set m_writeFailed.
Status HostFile::close() {
  if (!isOpen()) return Status::ok();
  Status result;
  if (m_mode != OpenMode::kRead && !m_scratch) {
    if (Status synced = m_file.sync(); !synced) {
      result = retitled(synced, m_path.string());
      m_writeFailed = true;
    }
  }
  if (Status closed = m_file.close(); !closed && result.isOk()) {
    result = retitled(closed, m_path.string());
    m_writeFailed = true;
  }
  if (m_mode == OpenMode::kReplace) {
    if (m_writeFailed) {
      (void)m_env->removeHostFile(m_tempPath);  // the target is left as it was
      if (result.isOk()) result = Status::ioError(m_path.string() + ": an earlier write failed");
    } else if (Status moved = m_env->renameFile(m_tempPath, m_path); !moved) {
      result = retitled(moved, m_path.string());
      (void)m_env->removeHostFile(m_tempPath);
    } else if (!m_scratch) {
      (void)m_env->syncFolderOf(m_path);  // best effort: the rename itself has happened
    }
  }
  return result;
}

}  // namespace veldiag::platform
