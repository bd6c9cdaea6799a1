#include "dbf/memo_file.h"

#include <fmt/format.h>

#include <vector>

#include "base/bytes.h"
#include "dbf/dbf_layout.h"
#include "dbf/lock_layout.h"

namespace veldiag::dbf {

namespace {

int codeForOpenFailure(const Status& st) {
  if (st.code() == StatusCode::kAccessDenied) return kNoAccess;
  if (st.code() == StatusCode::kNotFound) return kErrMemoMissing;
  return kErrRead;
}

uint64_t blocksFor(uint64_t bytes, uint32_t blockSize) {
  return (bytes + blockSize - 1) / blockSize;
}

}  // namespace

CodeStatus MemoFile::open(platform::Env& env, const std::filesystem::path& path, bool readOnly,
                          MemoFile* out) {
  auto file = OsFile::open(env, path, readOnly ? OsFile::Mode::kRead : OsFile::Mode::kReadWrite);
  if (!file) return CodeStatus::fail(codeForOpenFailure(file.status()), file.status().message());
  MemoFile memo;
  memo.m_file = std::move(file).value();
  memo.m_path = path;
  memo.m_readOnly = readOnly;
  if (auto st = memo.refreshHeader(); !st.isOk()) return st;
  *out = std::move(memo);
  return {};
}

CodeStatus MemoFile::create(platform::Env& env, const std::filesystem::path& path,
                            uint16_t blockSize) {
  if (blockSize == 0) return CodeStatus::fail(kErrFieldType, "memo block size 0");
  auto file = OsFile::create(env, path);
  if (!file) return CodeStatus::fail(kErrWrite, file.status().message());
  uint8_t header[kMemoHeaderSize] = {};
  uint32_t first = uint32_t(blocksFor(kMemoHeaderSize, blockSize));
  writeBE32(header, first);
  writeBE16(header + 6, blockSize);
  if (auto st = file->writeAt(0, header, sizeof header); !st) {
    return CodeStatus::fail(kErrWrite, st.message());
  }
  if (auto st = file->sync(); !st) return CodeStatus::fail(kErrWrite, st.message());
  return {};
}

uint32_t MemoFile::firstDataBlock() const {
  return uint32_t(blocksFor(kMemoHeaderSize, m_blockSize));
}

CodeStatus MemoFile::refreshHeader() {
  auto size = m_file.size();
  if (!size) return CodeStatus::fail(kErrRead, size.status().message());
  m_fileSize = *size;
  uint8_t header[8];
  auto n = m_file.readAt(0, header, sizeof header);
  if (!n) return CodeStatus::fail(kErrRead, n.status().message());
  if (m_fileSize < kMemoHeaderSize || *n < sizeof header) {
    return CodeStatus::fail(kErrMemoDamaged,
                            fmt::format("{}: {} bytes, shorter than the 512-byte memo header",
                                        m_path.string(), m_fileSize));
  }
  uint16_t blockSize = readBE16(header + 6);
  if (blockSize == 0) {
    return CodeStatus::fail(kErrMemoDamaged,
                            fmt::format("{}: block size 0 at offset 6", m_path.string()));
  }
  m_blockSize = blockSize;
  m_nextFree = readBE32(header);
  return {};
}

CodeStatus MemoFile::checkBlock(uint32_t block, uint32_t* type, uint32_t* length) {
  auto where = [&] { return fmt::format("{}: memo block {}", m_path.string(), block); };
  if (block < firstDataBlock()) {
    return CodeStatus::fail(kErrMemoDamaged, where() + " lies inside the memo file header");
  }
  uint64_t offset = uint64_t(block) * m_blockSize;
  // Another program may have added memos since the header was read: look again before
  // calling a pointer damaged.
  if (offset + kMemoBlockHeaderSize > m_fileSize || block >= m_nextFree) {
    if (auto st = refreshHeader(); !st.isOk()) return st;
  }
  if (offset + kMemoBlockHeaderSize > m_fileSize) {
    return CodeStatus::fail(kErrMemoDamaged,
                            where() + fmt::format(" (offset {}) lies past the end of the file "
                                                  "({} bytes)",
                                                  offset, m_fileSize));
  }
  uint8_t head[kMemoBlockHeaderSize];
  auto n = m_file.readAt(offset, head, sizeof head);
  if (!n) return CodeStatus::fail(kErrRead, n.status().message());
  if (*n < sizeof head) return CodeStatus::fail(kErrMemoDamaged, where() + " is cut short");
  uint32_t t = readBE32(head);
  uint32_t len = readBE32(head + 4);
  if (t > 2) {
    return CodeStatus::fail(kErrMemoDamaged, where() + fmt::format(" has block type {}", t));
  }
  if (offset + kMemoBlockHeaderSize + len > m_fileSize) {
    return CodeStatus::fail(
        kErrMemoDamaged, where() + fmt::format(" claims {} bytes, past the end of the file", len));
  }
  if (type) *type = t;
  *length = len;
  return {};
}

CodeStatus MemoFile::read(uint32_t block, std::string* text, uint32_t* type) {
  uint32_t len = 0;
  if (auto st = checkBlock(block, type, &len); !st.isOk()) return st;
  std::string data(len, '\0');
  auto n = m_file.readAt(uint64_t(block) * m_blockSize + kMemoBlockHeaderSize, data.data(), len);
  if (!n) return CodeStatus::fail(kErrRead, n.status().message());
  if (*n < len) {
    return CodeStatus::fail(kErrMemoDamaged,
                            fmt::format("{}: memo block {} is cut short", m_path.string(), block));
  }
  *text = std::move(data);
  return {};
}

CodeStatus MemoFile::length(uint32_t block, uint32_t* length) {
  return checkBlock(block, nullptr, length);
}

CodeStatus MemoFile::write(uint32_t oldBlock, std::string_view text, uint32_t type,
                           uint32_t* block) {
  if (m_readOnly) return CodeStatus::fail(kErrReadOnly, m_path.string());
  if (text.size() > kMaxFileSize) return CodeStatus::fail(kErrTooLarge, "memo too long");
  LockRange lock = memoLock();
  if (auto st = m_file.lock(lock.offset, lock.length); !st) {
    return CodeStatus::fail(kErrLock, m_path.string() + ": " + st.message());
  }
  CodeStatus result;
  uint32_t oldLength = 0;
  bool reuse = false;
  if (oldBlock != 0 && checkBlock(oldBlock, nullptr, &oldLength).isOk()) {
    uint64_t oldBlocks = blocksFor(uint64_t(kMemoBlockHeaderSize) + oldLength, m_blockSize);
    uint64_t newBlocks = blocksFor(uint64_t(kMemoBlockHeaderSize) + text.size(), m_blockSize);
    reuse = newBlocks <= oldBlocks;
  }
  if (reuse) {
    std::string bytes(kMemoBlockHeaderSize, '\0');
    writeBE32(reinterpret_cast<uint8_t*>(bytes.data()), type);
    writeBE32(reinterpret_cast<uint8_t*>(bytes.data()) + 4, uint32_t(text.size()));
    bytes.append(text);
    if (auto st = m_file.writeAt(uint64_t(oldBlock) * m_blockSize, bytes.data(), bytes.size());
        !st) {
      result = CodeStatus::fail(kErrWrite, m_path.string() + ": " + st.message());
    } else {
      *block = oldBlock;
    }
  } else {
    result = append(text, type, block);
  }
  m_file.unlock(lock.offset, lock.length);
  return result;
}

CodeStatus MemoFile::append(std::string_view text, uint32_t type, uint32_t* block) {
  if (auto st = refreshHeader(); !st.isOk()) return st;
  // Never write over bytes past the declared next free block: a damaged header must not make
  // a new memo overwrite ones that records still point to.
  uint64_t start = std::max<uint64_t>(m_nextFree, blocksFor(m_fileSize, m_blockSize));
  start = std::max<uint64_t>(start, firstDataBlock());
  uint64_t blocks = blocksFor(uint64_t(kMemoBlockHeaderSize) + text.size(), m_blockSize);
  uint64_t end = start + blocks;
  if (end * m_blockSize > kMaxFileSize || end > 0xFFFFFFFFull) {
    return CodeStatus::fail(kErrTooLarge,
                            fmt::format("{}: the memo file would pass 2 GB", m_path.string()));
  }
  std::string bytes(size_t(blocks * m_blockSize), '\0');
  auto* p = reinterpret_cast<uint8_t*>(bytes.data());
  writeBE32(p, type);
  writeBE32(p + 4, uint32_t(text.size()));
  std::copy(text.begin(), text.end(), bytes.begin() + kMemoBlockHeaderSize);
  if (auto st = m_file.writeAt(start * m_blockSize, bytes.data(), bytes.size()); !st) {
    return CodeStatus::fail(kErrWrite, m_path.string() + ": " + st.message());
  }
  uint8_t next[4];
  writeBE32(next, uint32_t(end));
  if (auto st = m_file.writeAt(0, next, sizeof next); !st) {
    return CodeStatus::fail(kErrWrite, m_path.string() + ": " + st.message());
  }
  m_nextFree = uint32_t(end);
  m_fileSize = std::max<uint64_t>(m_fileSize, end * m_blockSize);
  *block = uint32_t(start);
  return {};
}

CodeStatus MemoFile::sync() {
  if (!m_file.isOpen() || m_readOnly) return {};
  if (auto st = m_file.sync(); !st) return CodeStatus::fail(kErrWrite, st.message());
  return {};
}

}  // namespace veldiag::dbf
