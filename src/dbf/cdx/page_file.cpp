#include "dbf/cdx/page_file.h"

#include <utility>

#include "platform/host_path.h"

namespace veldiag::dbf::cdx {

Result<PageFile> PageFile::open(platform::Env& env, const std::filesystem::path& path,
                                bool isWritable) {
  PageFile f;
  auto file = env.openHostFile(
      path, isWritable ? platform::FileMode::kReadWrite : platform::FileMode::kRead);
  if (!file) return file.status();
  f.m_file = std::move(file).value();
  f.m_path = path;
  f.m_text = platform::hostPathText(path);
  f.m_isWritable = isWritable;
  VELDIAG_RETURN_IF_ERROR(f.refreshSize());
  return f;
}

Result<PageFile> PageFile::create(platform::Env& env, const std::filesystem::path& path) {
  PageFile f;
  auto file = env.openHostFile(path, platform::FileMode::kCreateOrTruncate);
  if (!file) return platform::retitled(file.status(), "create " + platform::hostPathText(path));
  f.m_file = std::move(file).value();
  f.m_path = path;
  f.m_text = platform::hostPathText(path);
  f.m_isWritable = true;
  f.m_unsynced = true;
  return f;
}

Status PageFile::refreshSize() {
  auto size = m_file.size();
  if (!size) return platform::retitled(size.status(), "stat " + m_text);
  m_size = *size;
  return Status::ok();
}

Status PageFile::read(uint64_t offset, void* buffer, size_t length) const {
  auto n = m_file.readAt(offset, buffer, length);
  if (!n) return platform::retitled(n.status(), "read " + m_text);
  if (*n < length) return Status::corruption(m_text + ": read past the end of the file");
  return Status::ok();
}

Status PageFile::write(uint64_t offset, const void* buffer, size_t length) {
  if (!m_isWritable) return Status::accessDenied(m_text + " is open read-only");
  if (Status st = m_file.writeAt(offset, buffer, length); !st) {
    return platform::retitled(st, "write " + m_text);
  }
  if (offset + length > m_size) m_size = offset + length;
  m_unsynced = true;
  return Status::ok();
}

Status PageFile::sync() {
  if (!m_unsynced) return Status::ok();
  if (Status st = m_file.sync(); !st) return platform::retitled(st, "fsync " + m_text);
  m_unsynced = false;
  return Status::ok();
}

Status PageFile::truncate(uint64_t size) {
  if (Status st = m_file.truncate(size); !st) return platform::retitled(st, "truncate " + m_text);
  m_size = size;
  m_unsynced = true;
  return Status::ok();
}

Status PageFile::lockByte(uint64_t offset, std::chrono::milliseconds timeout) {
  platform::File::Wait wait;
  wait.timeout = timeout;
  wait.firstPause = std::chrono::milliseconds(1);
  wait.longestPause = std::chrono::milliseconds(50);
  // A read-only open cannot hold a write lock; its read lock still keeps writers out.
  Status st = m_file.lock(
      offset, 1, m_isWritable ? platform::LockKind::kExclusive : platform::LockKind::kShared, wait,
      m_text + ": the index is locked by another program");
  if (!st && st.code() != StatusCode::kBusy) return platform::retitled(st, "lock " + m_text);
  return st;
}

Status PageFile::unlockByte(uint64_t offset) {
  if (Status st = m_file.unlock(offset, 1); !st) return platform::retitled(st, "unlock " + m_text);
  return Status::ok();
}

}  // namespace veldiag::dbf::cdx
