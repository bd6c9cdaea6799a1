// Table: opening the files under the locks of shared access, the in-use checks of other
// programs, and closing.
#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "base/bytes.h"
#include "dbf/dbf_layout.h"
#include "dbf/engine.h"
#include "dbf/field_codec.h"
#include "dbf/file_holders.h"
#include "dbf/lock_layout.h"
#include "dbf/table.h"
#include "dbf/table_internal.h"

namespace veldiag::dbf {

using namespace detail;

CodeStatus Table::readHeaderAndSize(uint64_t* fileSize) {
  std::string first(kHeaderSize, '\0');
  auto n = m_file.readAt(0, first.data(), first.size());
  if (!n) return CodeStatus::fail(kErrRead, n.status().message());
  first.resize(*n);
  uint16_t headerLength = declaredHeaderLength(first);
  std::string bytes = first;
  if (headerLength > first.size()) {
    bytes.resize(headerLength);
    auto m = m_file.readAt(0, bytes.data(), bytes.size());
    if (!m) return CodeStatus::fail(kErrRead, m.status().message());
    bytes.resize(*m);
  }
  auto size = m_file.size();
  if (!size) return CodeStatus::fail(kErrRead, size.status().message());
  *fileSize = *size;
  if (auto st = decodeTableHeader(bytes, &m_header); !st.isOk()) return st;
  return checkRecordArea(m_header, *size);
}

CodeStatus Table::openFiles() {
  auto file =
      OsFile::open(env(), m_path, isReadOnly() ? OsFile::Mode::kRead : OsFile::Mode::kReadWrite);
  if (!file) {
    return CodeStatus::fail(codeForFileError(file.status(), kErrRead), file.status().message());
  }
  m_file = std::move(file).value();
  // Another program may be appending meanwhile: read the header and the size as one snapshot,
  // under the header lock where the descriptor allows it, else by reading until two agree.
  CodeStatus checked;
  for (int attempt = 0; attempt < 5; ++attempt) {
    std::optional<LockRange> held;
    if (!isReadOnly()) {
      std::string first(kHeaderSize, '\0');
      auto n = m_file.readAt(0, first.data(), first.size());
      if (n && *n == kHeaderSize) {
        bool withIndex = (uint8_t(first[kTableFlagsOffset]) & kFlagHasIndex) != 0;
        LockRange head = headerLock(withIndex);
        if (m_file.lock(head.offset, head.length, 2000)) held = head;
      }
    }
    uint64_t sizeBefore = 0;
    checked = readHeaderAndSize(&sizeBefore);
    bool stable = true;
    if (!held) {
      auto again = m_file.size();
      stable = again && *again == sizeBefore;
    } else {
      unlock(*held);
    }
    if (checked.isOk() || (stable && held) || (stable && attempt > 0)) break;
  }
  if (!checked.isOk()) return checked;

  if (m_header.hasMemoFields() || m_header.version == kVersionFoxProMemo) {
    auto memoPath = memoPathFor(env(), m_path);
    // Links followed, as the open below follows them.
    if (!env().fileIdentity(memoPath)) {
      if (m_header.hasMemoFields()) {
        return CodeStatus::fail(
            kErrMemoMissing,
            fmt::format("the table has memo fields but {} does not exist", memoPath.string()));
      }
    } else if (auto st = MemoFile::open(env(), memoPath, isReadOnly(), &m_memo); !st.isOk()) {
      return st;
    }
  }

  // Mark the table open for other instances of this engine; exclusive mode also takes the
  // whole-file and header locks for as long as the table stays open.
  bool withIndex = m_header.hasIndexFlag();
  if (isExclusive()) {
    auto marker = m_file.tryLock(kOpenMarkerOffset, 1);
    LockRange whole = fileLock(withIndex);
    LockRange head = headerLock(withIndex);
    if (!marker || !m_file.tryLock(whole.offset, whole.length) ||
        !m_file.tryLock(head.offset, head.length)) {
      // Engine::open puts the path before the reason.
      return CodeStatus::fail(kErrLock, "the table is in use by another program");
    }
    m_exclusiveLocks = true;
  } else {
    // A failure here only weakens pack's check that nobody else has the table open.
    (void)m_file.lockShared(kOpenMarkerOffset, 1);
  }
  // The flock by which other engines mark an open: theirs keeps us from an exclusive open (and
  // from a writing shared open while they hold the table exclusively); ours shows them the table
  // is in use.
  Status flocked = isExclusive() ? m_file.flockExclusive() : m_file.flockShared();
  if (!flocked && !isReadOnly()) {
    return CodeStatus::fail(kErrLock,
                            "the table is " + inUseReason(processesHolding(env(), filePaths()),
                                                          m_path.filename().string()));
  }
  if (m_memo.isOpen()) {
    // The table's own flock already tells; this one is for engines that ask the memo file.
    (void)(isExclusive() ? m_memo.file().flockExclusive() : m_memo.file().flockShared());
  }

  m_recCount = m_header.recordCount;
  m_record.assign(m_header.recordLength, ' ');
  for (const auto& f : m_header.fields) blankField(f, m_record.data());
  m_changedFields.assign(m_header.fields.size(), false);
  m_pendingMemos.assign(m_header.fields.size(), {});
  for (size_t i = 0; i < m_header.fields.size(); ++i) {
    m_fields.push_back(std::make_unique<Field>(this, int(i), &m_header.fields[i], m_record.data()));
  }
  return {};
}

int Table::checkAlone(const char* operation) {
  if (m_closed) return kErrClosed;
  if (isReadOnly()) return fail(kErrReadOnly, m_path.string() + " is open read-only");
  if (int rc = flush(); rc != kOk) return rc;
  if (!m_exclusiveLocks && otherHandleLocks()) {
    return fail(kErrLock, m_path.string() + " is in use by another program");
  }
  int rc = holdAlone(operation);
  if (rc == kOk) restoreFlocks();
  return rc;
}

bool Table::otherHandleLocks() {
  LockRange whole = fileLock(m_header.hasIndexFlag());
  bool marker = bool(m_file.tryLock(kOpenMarkerOffset, 1));
  bool wholeTable = marker && bool(m_file.tryLock(whole.offset, whole.length));
  if (wholeTable) unlock(whole);
  (void)m_file.lockShared(kOpenMarkerOffset, 1);  // back to the mark every open holds
  return !wholeTable;
}

std::vector<std::filesystem::path> Table::filePaths() const {
  std::vector<std::filesystem::path> paths{m_path};
  if (m_memo.isOpen()) paths.push_back(m_memo.path());
  if (m_index) paths.push_back(m_index->filePath());
  return paths;
}

int Table::holdAlone(const char* operation) {
  std::string lockedFile;
  auto makeExclusive = [&](OsFile& file, const std::filesystem::path& path) {
    if (file.isOpen() && !file.flockExclusive() && lockedFile.empty()) {
      lockedFile = path.filename().string();
    }
  };
  makeExclusive(m_file, m_path);
  if (m_memo.isOpen()) makeExclusive(m_memo.file(), m_memo.path());
  if (m_index) makeExclusive(m_indexHold, m_index->filePath());
  std::vector<FileHolder> holders;
  if (m_engine->scanForHolders() || !lockedFile.empty()) {
    holders = processesHolding(env(), filePaths());
  }
  if (lockedFile.empty() && holders.empty()) return kOk;
  restoreFlocks();
  return fail(kErrLock, fmt::format("{} is {}; {} needs it alone", m_path.string(),
                                    inUseReason(holders, lockedFile), operation));
}

void Table::restoreFlocks() {
  // A mark that cannot be taken back only makes this open less visible to other engines.
  auto mark = [&](OsFile& file) {
    if (file.isOpen()) (void)(isExclusive() ? file.flockExclusive() : file.flockShared());
  };
  mark(m_file);
  if (m_memo.isOpen()) mark(m_memo.file());
  mark(m_indexHold);
}

void Table::holdIndexFile() {
  m_indexHold.close();
  if (!m_index) return;
  // Without its own flock the index is still covered by the table's.
  auto file = OsFile::open(env(), m_index->filePath(), OsFile::Mode::kRead);
  if (!file) return;
  m_indexHold = std::move(file).value();
  (void)(isExclusive() ? m_indexHold.flockExclusive() : m_indexHold.flockShared());
}

int Table::close() {
  if (m_closed) return kOk;
  int rc = flush();
  if (m_wroteAnything && !isReadOnly()) {
    if (int d = writeDate(); rc == kOk) rc = d;
    if (auto st = m_file.sync(); !st && rc == kOk) rc = fail(kErrWrite, st.message());
    if (auto st = m_memo.sync(); !st.isOk() && rc == kOk) rc = fail(st);
  }
  if (m_index) {
    if (int i = m_index->close(); rc == kOk) rc = i;
    m_index.reset();
  }
  m_indexHold.close();
  m_memo.close();
  m_file.close();
  m_closed = true;
  return rc;
}

}  // namespace veldiag::dbf
