#include "dbf/table.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <optional>

#include "base/bytes.h"
#include "dbf/dbf_layout.h"
#include "dbf/engine.h"
#include "dbf/field_codec.h"
#include "dbf/file_holders.h"
#include "dbf/lock_layout.h"

namespace veldiag::dbf {

namespace {

// Read-ahead size for sequential moves: large enough to amortise the system call, small
// enough to stay in cache.
constexpr size_t kWindowBytes = 256 * 1024;

constexpr uint64_t kOpenMarkerOffset = openMarker().offset;

void todayDate(int* year, int* month, int* day) {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  *year = tm.tm_year + 1900;
  *month = tm.tm_mon + 1;
  *day = tm.tm_mday;
}

int codeForFileError(const Status& st, int fallback) {
  if (st.code() == StatusCode::kAccessDenied) return kNoAccess;
  if (st.code() == StatusCode::kNotFound) return kErrNotFound;
  return fallback;
}

}  // namespace

Table::Table(Engine* engine, std::filesystem::path path)
    : m_engine(engine), m_path(std::move(path)) {}

Table::~Table() {
  if (!m_closed) (void)close();  // failures were reported to the engine's error code
}

bool Table::isReadOnly() const { return m_engine->accessMode() == AccessMode::kReadOnly; }

int Table::refuseChange() {
  if (isReadOnly()) return fail(kErrReadOnly, m_path.string() + " is open read-only");
  if (m_index) {
    if (CodeStatus refusal = m_index->changeRefusal(); !refusal.isOk()) {
      return fail(std::move(refusal));
    }
  }
  return kOk;
}
bool Table::isExclusive() const { return m_engine->accessMode() == AccessMode::kExclusive; }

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
  auto file = OsFile::open(m_path, isReadOnly() ? OsFile::Mode::kRead : OsFile::Mode::kReadWrite);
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
    auto memoPath = memoPathFor(m_path);
    std::error_code ec;
    if (!std::filesystem::exists(memoPath, ec)) {
      if (m_header.hasMemoFields()) {
        return CodeStatus::fail(
            kErrMemoMissing,
            fmt::format("the table has memo fields but {} does not exist", memoPath.string()));
      }
    } else if (auto st = MemoFile::open(memoPath, isReadOnly(), &m_memo); !st.isOk()) {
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
    return CodeStatus::fail(kErrLock, "the table is " + inUseReason(processesHolding(filePaths()),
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

int Table::fail(CodeStatus status) {
  int code = status.code;
  m_lastStatus = std::move(status);
  m_engine->reportFailure(m_lastStatus);
  return code;
}

std::string Table::fileName() const {
  std::error_code ec;
  auto full = std::filesystem::absolute(m_path, ec);
  return (ec ? m_path : full).string();
}

Field* Table::field(int position) {
  if (position < 1 || position > numFields()) return nullptr;
  return m_fields[size_t(position - 1)].get();
}

Field* Table::field(std::string_view name) {
  int i = findField(m_header.fields, name);
  return i < 0 ? nullptr : m_fields[size_t(i)].get();
}

Tag* Table::tag(std::string_view name) {
  Tag* t = m_index ? m_index->tag(name) : nullptr;
  if (!t && m_engine->errTagName()) {
    m_lastStatus = CodeStatus::fail(kErrIndexMissing, fmt::format("no tag named {}", name));
    m_engine->reportFailure(m_lastStatus);
  }
  return t;
}

int Table::tagSelect(Tag* tag) {
  // nullptr selects record order; a tag needs the production index open with the table.
  if (tag != nullptr && !m_index) return fail(kErrIndexMissing, "the table has no index");
  m_selectedTag = tag;
  return kOk;
}

uint64_t Table::recordOffset(uint32_t recordNumber) const {
  return m_header.headerLength + uint64_t(recordNumber - 1) * m_header.recordLength;
}

int Table::refreshCount() {
  uint8_t count[4];
  auto n = m_file.readAt(kRecordCountOffset, count, sizeof count);
  if (!n) return fail(kErrRead, n.status().message());
  auto size = m_file.size();
  if (!size) return fail(kErrRead, size.status().message());
  uint32_t declared = *n == 4 ? readLE32(count) : 0;
  uint64_t held =
      *size > m_header.headerLength ? (*size - m_header.headerLength) / m_header.recordLength : 0;
  // Never position on a record the file does not hold, whatever the header says.
  m_recCount = uint32_t(std::min<uint64_t>(declared, held));
  return kOk;
}

uint32_t Table::recCount() {
  if (!m_exclusiveLocks) (void)refreshCount();
  return m_recCount;
}

int Table::readRecordInto(uint32_t recordNumber, uint8_t* out) {
  auto n = m_file.readAt(recordOffset(recordNumber), out, m_header.recordLength);
  if (!n) return fail(kErrRead, n.status().message());
  if (*n < m_header.recordLength) {
    return fail(kErrTruncated, fmt::format("record {} is cut short", recordNumber));
  }
  return kOk;
}

int Table::load(uint32_t recordNumber, bool sequential) {
  uint8_t* out = m_record.data();
  if (sequential && m_engine->optimize()) {
    if (recordNumber < m_windowFirst || recordNumber >= m_windowFirst + m_windowCount) {
      size_t per = std::max<size_t>(1, kWindowBytes / m_header.recordLength);
      uint32_t first = recordNumber;
      // Moving backwards: fill the window so that it ends at the wanted record.
      if (m_recNo != 0 && recordNumber < m_recNo) {
        first = recordNumber >= per ? uint32_t(recordNumber - per + 1) : 1;
      }
      uint32_t count = uint32_t(std::min<uint64_t>(per, uint64_t(m_recCount) - first + 1));
      m_window.resize(size_t(count) * m_header.recordLength);
      auto n = m_file.readAt(recordOffset(first), m_window.data(), m_window.size());
      if (!n) return fail(kErrRead, n.status().message());
      m_windowFirst = first;
      m_windowCount = uint32_t(*n / m_header.recordLength);
      if (recordNumber >= m_windowFirst + m_windowCount) {
        invalidateWindow();
        return fail(kErrTruncated, fmt::format("record {} is cut short", recordNumber));
      }
    }
    std::memcpy(out, m_window.data() + size_t(recordNumber - m_windowFirst) * m_header.recordLength,
                m_header.recordLength);
  } else if (int rc = readRecordInto(recordNumber, out); rc != kOk) {
    return rc;
  }
  m_recNo = recordNumber;
  m_atEof = false;
  m_memoCacheField = -1;
  return kOk;
}

void Table::leaveRecord() {
  m_recNo = 0;
  m_atEof = true;
  for (const auto& f : m_header.fields) blankField(f, m_record.data());
  m_record[0] = kLiveFlag;
  m_memoCacheField = -1;
}

int Table::top() {
  if (int rc = flush(); rc != kOk) return rc;
  (void)recCount();
  if (m_recCount == 0) {
    leaveRecord();
    return kEof;
  }
  if (m_selectedTag) return tagEdge(false);
  return load(1, true);
}

int Table::bottom() {
  if (int rc = flush(); rc != kOk) return rc;
  (void)recCount();
  if (m_recCount == 0) {
    leaveRecord();
    return kEof;
  }
  if (m_selectedTag) return tagEdge(true);
  return load(m_recCount, false);
}

int Table::skip(long n) {
  if (m_selectedTag) return tagSkip(n);
  // The common step of a scan: the next record is already in the read-ahead window.
  if (n == 1 && !m_changed && m_recNo != 0 && m_recNo < m_recCount && m_recNo >= m_windowFirst &&
      m_recNo + 1 < m_windowFirst + m_windowCount) {
    ++m_recNo;
    std::memcpy(m_record.data(),
                m_window.data() + size_t(m_recNo - m_windowFirst) * m_header.recordLength,
                m_header.recordLength);
    m_memoCacheField = -1;
    return kOk;
  }
  if (int rc = flush(); rc != kOk) return rc;
  int64_t from;
  if (m_recNo != 0) {
    from = m_recNo;
  } else if (m_atEof) {
    if (n >= 0) return kEof;
    (void)recCount();
    from = int64_t(m_recCount) + 1;
  } else {
    return fail(kErrNoRecord, "skip without a current record");
  }
  int64_t target = from + n;
  if (target < 1) {
    if (m_recCount == 0) {
      leaveRecord();
      return kEof;
    }
    if (int rc = load(1, true); rc != kOk) return rc;
    return kEof;
  }
  if (target > int64_t(m_recCount)) {
    // Another program may have appended since the count was read.
    if (!m_exclusiveLocks) (void)refreshCount();
    if (target > int64_t(m_recCount)) {
      leaveRecord();
      return kEof;
    }
  }
  return load(uint32_t(target), true);
}

int Table::go(uint32_t recordNumber) {
  if (int rc = flush(); rc != kOk) return rc;
  if (recordNumber == 0 || recordNumber > m_recCount) {
    if (recordNumber == 0 || recordNumber > recCount()) {
      return fail(kErrRecordNumber,
                  fmt::format("record {} does not exist ({} records)", recordNumber, m_recCount));
    }
  }
  return load(recordNumber, false);
}

void Table::markChanged(int fieldIndex) {
  m_changed = true;
  if (fieldIndex < 0) {
    m_flagChanged = true;
  } else {
    m_changedFields[size_t(fieldIndex)] = true;
    if (m_memoCacheField == fieldIndex) m_memoCacheField = -1;
  }
}

int Table::appendStart(bool useMemoEntries) {
  if (int rc = flush(); rc != kOk) return rc;
  if (int rc = refuseChange(); rc != kOk) return rc;
  for (size_t i = 0; i < m_header.fields.size(); ++i) {
    const FieldInfo& f = m_header.fields[i];
    m_pendingMemos[i] = {};
    if (!isMemoType(f.type)) continue;
    if (useMemoEntries && m_recNo != 0) {
      std::string text;
      if (readMemoOf(int(i), &text) == kOk && !text.empty()) m_pendingMemos[i] = {true, text};
    }
    storeMemoBlock(f, m_record.data(), 0);
  }
  m_record[0] = kLiveFlag;
  m_appending = true;
  m_changed = true;
  m_recNo = 0;
  m_atEof = false;
  m_memoCacheField = -1;
  return kOk;
}

void Table::blank() {
  for (size_t i = 0; i < m_header.fields.size(); ++i) {
    blankField(m_header.fields[i], m_record.data());
    m_pendingMemos[i] = {};
    markChanged(int(i));
  }
  m_record[0] = kLiveFlag;
  markChanged(-1);
}

int Table::append() {
  if (!m_appending) return fail(kErrNoRecord, "append without appendStart");
  return flush();
}

int Table::deleteRecord() {
  if (m_recNo == 0 && !m_appending) return fail(kErrNoRecord, "delete without a current record");
  if (int rc = refuseChange(); rc != kOk) return rc;
  if (m_record[0] != kDeletedFlag) {
    m_record[0] = kDeletedFlag;
    markChanged(-1);
  }
  return kOk;
}

int Table::recall() {
  if (m_recNo == 0 && !m_appending) return fail(kErrNoRecord, "recall without a current record");
  if (int rc = refuseChange(); rc != kOk) return rc;
  if (m_record[0] != kLiveFlag) {
    m_record[0] = kLiveFlag;
    markChanged(-1);
  }
  return kOk;
}

int Table::lockOrFail(const LockRange& range) {
  if (m_exclusiveLocks) return kOk;
  if (auto st = m_file.lock(range.offset, range.length); !st) {
    return fail(kErrLock, m_path.string() + ": " + st.message());
  }
  return kOk;
}

int Table::writeMemos(uint8_t* record) {
  for (size_t i = 0; i < m_header.fields.size(); ++i) {
    if (!m_pendingMemos[i].set) continue;
    const FieldInfo& f = m_header.fields[i];
    const std::string& text = m_pendingMemos[i].text;
    if (text.empty()) {
      storeMemoBlock(f, record, 0);
    } else {
      if (!m_memo.isOpen()) return fail(kErrMemoMissing, "the table has no memo file");
      bool valid = false;
      uint32_t old = memoBlockOf(f, record, &valid);
      uint32_t block = 0;
      uint32_t type = f.type == 'M' ? kMemoTypeText : kMemoTypePicture;
      if (auto st = m_memo.write(valid ? old : 0, text, type, &block); !st.isOk()) {
        return fail(st);
      }
      storeMemoBlock(f, record, block);
    }
    m_pendingMemos[i] = {};
  }
  return kOk;
}

int Table::writeDate() {
  int y, m, d;
  todayDate(&y, &m, &d);
  uint8_t date[3] = {uint8_t(y % 100), uint8_t(m), uint8_t(d)};
  m_header.year = y;
  m_header.month = m;
  m_header.day = d;
  if (auto st = m_file.writeAt(kDateOffset, date, sizeof date); !st) {
    return fail(kErrWrite, st.message());
  }
  return kOk;
}

int Table::appendNow() {
  LockRange head = headerLock(m_header.hasIndexFlag());
  if (int rc = lockOrFail(head); rc != kOk) return rc;
  int rc = kOk;
  do {
    if (!m_exclusiveLocks) {
      uint8_t count[4];
      auto n = m_file.readAt(kRecordCountOffset, count, sizeof count);
      if (!n || *n != 4) {
        rc = fail(kErrRead, "cannot read the record count");
        break;
      }
      m_recCount = readLE32(count);
    }
    uint32_t recordNumber = m_recCount + 1;
    uint64_t offset = recordOffset(recordNumber);
    if (offset + m_header.recordLength + 1 > kMaxFileSize) {
      rc = fail(kErrTooLarge, m_path.string() + " would pass the 2 GB limit");
      break;
    }
    if (rc = writeMemos(m_record.data()); rc != kOk) break;
    std::vector<uint8_t> out(m_record.size() + 1);
    std::memcpy(out.data(), m_record.data(), m_record.size());
    out.back() = kEndOfFile;
    auto st = m_file.writeAt(offset, out.data(), out.size());
    if (!st) {
      rc = fail(kErrWrite, st.message());
      break;
    }
    int y, mo, d;
    todayDate(&y, &mo, &d);
    uint8_t head7[7] = {uint8_t(y % 100), uint8_t(mo), uint8_t(d), 0, 0, 0, 0};
    writeLE32(head7 + 3, recordNumber);
    if (auto hs = m_file.writeAt(kDateOffset, head7, sizeof head7); !hs) {
      rc = fail(kErrWrite, hs.message());
      break;
    }
    m_header.year = y;
    m_header.month = mo;
    m_header.day = d;
    m_recCount = recordNumber;
    m_header.recordCount = recordNumber;
    m_recNo = recordNumber;
    m_wroteAnything = true;
    if (recordNumber >= m_windowFirst && recordNumber < m_windowFirst + m_windowCount) {
      invalidateWindow();
    }
    if (m_index) {
      RecordView view{&m_header.fields, m_record.data(), recordNumber, m_record[0] == kDeletedFlag};
      rc = m_index->recordAppended(view);
    }
  } while (false);
  unlock(head);
  return rc;
}

int Table::writeChanges() {
  LockRange lock =
      recordLock(m_header.hasIndexFlag(), m_recNo, m_header.headerLength, m_header.recordLength);
  if (int rc = lockOrFail(lock); rc != kOk) return rc;
  int rc = kOk;
  do {
    // Re-read under the lock and apply only what changed here: another program's change to
    // other fields of this record survives.
    std::vector<uint8_t> disk(m_header.recordLength);
    if (rc = readRecordInto(m_recNo, disk.data()); rc != kOk) break;
    std::vector<uint8_t> before = disk;
    if (m_flagChanged) disk[0] = m_record[0];
    for (size_t i = 0; i < m_header.fields.size(); ++i) {
      if (!m_changedFields[i]) continue;
      const FieldInfo& f = m_header.fields[i];
      std::memcpy(disk.data() + f.offset, m_record.data() + f.offset, size_t(f.length));
      if (isMemoType(f.type) && m_pendingMemos[i].set) {
        // Reuse the blocks the record points to on disk now.
        std::memcpy(disk.data() + f.offset, before.data() + f.offset, size_t(f.length));
      }
    }
    bool hasMemos = std::any_of(m_pendingMemos.begin(), m_pendingMemos.end(),
                                [](const PendingMemo& p) { return p.set; });
    if (hasMemos) {
      LockRange head = headerLock(m_header.hasIndexFlag());
      if (rc = lockOrFail(head); rc != kOk) break;
      rc = writeMemos(disk.data());
      if (!m_exclusiveLocks) unlock(head);
      if (rc != kOk) break;
    }
    if (auto st = m_file.writeAt(recordOffset(m_recNo), disk.data(), disk.size()); !st) {
      rc = fail(kErrWrite, st.message());
      break;
    }
    m_wroteAnything = true;
    std::memcpy(m_record.data(), disk.data(), disk.size());  // the buffer never moves
    if (m_recNo >= m_windowFirst && m_recNo < m_windowFirst + m_windowCount) {
      std::memcpy(m_window.data() + size_t(m_recNo - m_windowFirst) * m_header.recordLength,
                  disk.data(), disk.size());
    }
    if (m_index) {
      RecordView was{&m_header.fields, before.data(), m_recNo, before[0] == kDeletedFlag};
      RecordView now{&m_header.fields, disk.data(), m_recNo, disk[0] == kDeletedFlag};
      rc = m_index->recordChanged(was, now);
    }
  } while (false);
  unlock(lock);
  return rc;
}

int Table::flush() {
  if (m_closed) return kErrClosed;
  if (!m_changed) return kOk;
  if (isReadOnly() || (m_index && !m_index->changeRefusal().isOk())) {
    m_changed = false;  // never written: dropped, as a change can never be
    return refuseChange();
  }
  int rc = m_appending ? appendNow() : (m_recNo != 0 ? writeChanges() : kOk);
  // A failed change stays pending so that a later move retries it (a lock may come free); a
  // failed append is reported once and dropped, so the table stays usable.
  if (rc == kOk || m_appending) {
    m_changed = false;
    m_appending = false;
    m_flagChanged = false;
    std::fill(m_changedFields.begin(), m_changedFields.end(), false);
  }
  return rc;
}

int Table::pack() {
  if (int rc = flush(); rc != kOk) return rc;
  if (int rc = refuseChange(); rc != kOk) return rc;
  bool withIndex = m_header.hasIndexFlag();
  LockRange whole = fileLock(withIndex);
  LockRange head = headerLock(withIndex);
  bool lockedHere = false;
  if (!m_exclusiveLocks) {
    // Pack replaces the file: nobody else may hold it open through this engine, nor hold a
    // record or the header.
    if (!m_file.tryLock(kOpenMarkerOffset, 1) || !m_file.tryLock(whole.offset, whole.length)) {
      (void)m_file.lockShared(kOpenMarkerOffset, 1);
      return fail(kErrLock, m_path.string() + " is in use by another program; pack needs it alone");
    }
    if (auto st = m_file.lock(head.offset, head.length, 2000); !st) {
      unlock(whole);
      (void)m_file.lockShared(kOpenMarkerOffset, 1);
      return fail(kErrLock, m_path.string() + ": " + st.message());
    }
    lockedHere = true;
  }
  auto releaseLocks = [&] {
    if (lockedHere) {
      unlock(head);
      unlock(whole);
      (void)m_file.lockShared(kOpenMarkerOffset, 1);
    }
  };
  // Programs that lock nothing we take still must not keep working on a file we replace.
  if (int rc = holdAlone("pack"); rc != kOk) {
    releaseLocks();
    return rc;
  }
  auto release = [&] {
    releaseLocks();
    restoreFlocks();
  };
  (void)refreshCount();

  std::filesystem::path tempPath;
  auto temp = OsFile::createTemporaryBeside(m_path, &tempPath);
  if (!temp) {
    release();
    return fail(kErrWrite, temp.status().message());
  }
  auto abandon = [&](CodeStatus st) {
    temp->close();
    std::error_code ec;
    std::filesystem::remove(tempPath, ec);
    release();
    return fail(std::move(st));
  };

  TableHeader packed = m_header;
  todayDate(&packed.year, &packed.month, &packed.day);
  std::string headerBytes = encodeTableHeader(packed);
  if (headerBytes.size() != m_header.headerLength) {
    return abandon(CodeStatus::fail(kErrHeader, "header does not re-encode to its length"));
  }
  // Copy the header exactly as found except count and date, so unknown bytes survive.
  std::string original(m_header.headerLength, '\0');
  if (auto n = m_file.readAt(0, original.data(), original.size()); !n || *n != original.size()) {
    return abandon(CodeStatus::fail(kErrRead, "cannot read the header"));
  }
  uint64_t out = m_header.headerLength;
  uint32_t kept = 0;
  size_t per = std::max<size_t>(1, kWindowBytes / m_header.recordLength);
  std::vector<uint8_t> chunk(per * m_header.recordLength);
  std::vector<uint8_t> live;
  live.reserve(chunk.size() + 1);
  for (uint32_t first = 1; first <= m_recCount; first += uint32_t(per)) {
    uint32_t count = uint32_t(std::min<uint64_t>(per, uint64_t(m_recCount) - first + 1));
    size_t bytes = size_t(count) * m_header.recordLength;
    auto n = m_file.readAt(recordOffset(first), chunk.data(), bytes);
    if (!n || *n != bytes) return abandon(CodeStatus::fail(kErrRead, "cannot read the records"));
    live.clear();
    for (uint32_t i = 0; i < count; ++i) {
      const uint8_t* r = chunk.data() + size_t(i) * m_header.recordLength;
      if (r[0] == kDeletedFlag) continue;
      live.insert(live.end(), r, r + m_header.recordLength);
      ++kept;
    }
    if (auto st = temp->writeAt(out, live.data(), live.size()); !st) {
      return abandon(CodeStatus::fail(kErrWrite, st.message()));
    }
    out += live.size();
  }
  uint8_t eof = kEndOfFile;
  if (auto st = temp->writeAt(out, &eof, 1); !st) {
    return abandon(CodeStatus::fail(kErrWrite, st.message()));
  }
  auto* h = reinterpret_cast<uint8_t*>(original.data());
  h[kDateOffset] = uint8_t(packed.year % 100);
  h[kDateOffset + 1] = uint8_t(packed.month);
  h[kDateOffset + 2] = uint8_t(packed.day);
  writeLE32(h + kRecordCountOffset, kept);
  if (auto st = temp->writeAt(0, original.data(), original.size()); !st) {
    return abandon(CodeStatus::fail(kErrWrite, st.message()));
  }
  struct stat st {};
  if (::fstat(m_file.fd(), &st) == 0) (void)::fchmod(temp->fd(), st.st_mode & 07777);
  if (auto s = temp->sync(); !s) return abandon(CodeStatus::fail(kErrWrite, s.message()));
  if (auto s = replaceFile(tempPath, m_path); !s) {
    return abandon(CodeStatus::fail(kErrWrite, s.message()));
  }
  // The packed file is now the table; keep working on it (its flock stays exclusive until the
  // index is rebuilt).
  m_file = std::move(temp).value();
  (void)m_file.flockExclusive();  // a new file nobody else has found yet
  if (m_exclusiveLocks) {
    (void)m_file.tryLock(kOpenMarkerOffset, 1);
    (void)m_file.tryLock(whole.offset, whole.length);
    (void)m_file.tryLock(head.offset, head.length);
  } else {
    (void)m_file.lockShared(kOpenMarkerOffset, 1);
  }
  m_header.recordCount = kept;
  m_header.year = packed.year;
  m_header.month = packed.month;
  m_header.day = packed.day;
  m_recCount = kept;
  invalidateWindow();
  leaveRecord();
  m_atEof = false;
  int rc = m_index ? m_index->rebuild() : kOk;
  if (m_index) holdIndexFile();
  restoreFlocks();
  return rc;
}

int Table::reindex() {
  if (int rc = flush(); rc != kOk) return rc;
  if (!m_index) return kOk;
  if (int rc = refuseChange(); rc != kOk) return rc;
  // The rebuilt index replaces the file: another program still holding the old one would go on
  // writing keys nobody reads. Like pack, reindex needs the table alone.
  LockRange whole = fileLock(m_header.hasIndexFlag());
  if (!m_exclusiveLocks) {
    if (!m_file.tryLock(kOpenMarkerOffset, 1) || !m_file.tryLock(whole.offset, whole.length)) {
      (void)m_file.lockShared(kOpenMarkerOffset, 1);
      return fail(kErrLock,
                  m_path.string() + " is in use by another program; reindex needs it alone");
    }
  }
  int rc = holdAlone("reindex");
  if (rc == kOk) {
    rc = m_index->rebuild();
    holdIndexFile();
    restoreFlocks();
  }
  if (!m_exclusiveLocks) {
    unlock(whole);
    (void)m_file.lockShared(kOpenMarkerOffset, 1);
  }
  return rc;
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
  if (m_engine->scanForHolders() || !lockedFile.empty()) holders = processesHolding(filePaths());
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
  auto file = OsFile::open(m_index->filePath(), OsFile::Mode::kRead);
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

HeaderInfo Table::header() const {
  HeaderInfo info;
  info.header = m_header;
  info.header.recordCount = m_recCount;
  if (auto size = m_file.size()) info.fileSize = *size;
  if (info.fileSize > m_header.headerLength) {
    info.recordsInFile = uint32_t((info.fileSize - m_header.headerLength) / m_header.recordLength);
  }
  uint8_t mark = 0;
  if (auto n = m_file.readAt(recordOffset(m_recCount + 1), &mark, 1); n && *n == 1) {
    info.hasEndOfFileMark = mark == kEndOfFile;
  }
  if (m_memo.isOpen()) {
    info.memoPath = m_memo.path().string();
    info.memoBlockSize = m_memo.blockSize();
    info.memoNextFree = m_memo.nextFreeBlock();
  }
  return info;
}

RecordView Table::recordView() const {
  return {&m_header.fields, m_record.data(), m_recNo, m_record[0] == kDeletedFlag};
}

void Table::setIndexMaintainer(std::unique_ptr<IndexMaintainer> index) {
  m_index = std::move(index);
  holdIndexFile();
}

int Table::readMemoOf(int fieldIndex, std::string* text) {
  const PendingMemo& pending = m_pendingMemos[size_t(fieldIndex)];
  if (pending.set) {
    *text = pending.text;
    return kOk;
  }
  const FieldInfo& f = m_header.fields[size_t(fieldIndex)];
  bool valid = false;
  uint32_t block = memoBlockOf(f, m_record.data(), &valid);
  if (!valid) {
    text->clear();
    return fail(kErrMemoDamaged,
                fmt::format("record {}, field {}: holds no block number", m_recNo, f.name));
  }
  if (block == 0) {
    text->clear();
    return kOk;
  }
  if (m_memoCacheField == fieldIndex && m_memoCacheBlock == block) {
    *text = m_memoCache;
    return kOk;
  }
  if (!m_memo.isOpen()) {
    text->clear();
    return fail(kErrMemoMissing,
                fmt::format("record {}, field {}: the table has no memo file", m_recNo, f.name));
  }
  if (auto st = m_memo.read(block, text); !st.isOk()) {
    text->clear();
    st.reason = fmt::format("record {}, field {}: {}", m_recNo, f.name, st.reason);
    return fail(std::move(st));
  }
  m_memoCacheField = fieldIndex;
  m_memoCacheBlock = block;
  m_memoCache = *text;
  return kOk;
}

int Table::assignMemo(int fieldIndex, std::string_view text) {
  if (int rc = refuseChange(); rc != kOk) return rc;
  if (!m_memo.isOpen()) return fail(kErrMemoMissing, "the table has no memo file");
  if (m_recNo == 0 && !m_appending) return fail(kErrNoRecord, "no current record");
  m_pendingMemos[size_t(fieldIndex)] = {true, std::string(text)};
  markChanged(fieldIndex);
  return kOk;
}

}  // namespace veldiag::dbf
