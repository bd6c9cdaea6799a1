// Table: changing, appending, deleting and recalling records, under the record and header
// locks of shared access.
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

// A negative index marks the deletion flag as changed; any other index marks that field and drops
// the memo cache if it belongs to that field, so a later read does not return the old text.
void Table::markChanged(int fieldIndex) {
  m_changed = true;
  if (fieldIndex < 0) {
    m_flagChanged = true;
  } else {
    m_changedFields[size_t(fieldIndex)] = true;
    if (m_memoCacheField == fieldIndex) m_memoCacheField = -1;
  }
}

// The pending change is flushed first, so a failed write is reported before the buffer is reused.
// Only the flag and the memo block numbers are reset: the other fields keep the current record's
// values unless blank() follows.
int Table::appendStart(bool useMemoEntries) {
  if (int rc = flush(); rc != kOk) return rc;
  if (int rc = refuseChange(); rc != kOk) return rc;
  for (size_t i = 0; i < m_header.fields.size(); ++i) {
    const FieldInfo& f = m_header.fields[i];
    m_pendingMemos[i] = {};
    if (!isMemoType(f.type)) continue;
    // With useMemoEntries and a current record, its memo text is copied into a pending entry. The
    // text is read before the block number is zeroed below, so the new record gets blocks of its
    // own and never shares the source's.
    if (useMemoEntries && m_recNo != 0) {
      std::string text;
      if (readMemoOf(int(i), &text) == kOk && !text.empty()) m_pendingMemos[i] = {true, text};
    }
    storeMemoBlock(f, m_record.data(), 0);
  }
  m_record[0] = kLiveFlag;
  m_appending = true;
  m_changed = true;
  // Zero is the record number while appending; appendNow assigns the real one.
  m_recNo = 0;
  m_atEof = false;
  m_memoCacheField = -1;
  return kOk;
}

// Every field and the deletion flag are marked changed, which matters when the record is written
// back through writeChanges, where only marked parts are copied to disk.
void Table::blank() {
  for (size_t i = 0; i < m_header.fields.size(); ++i) {
    blankField(m_header.fields[i], m_record.data());
    m_pendingMemos[i] = {};
    markChanged(int(i));
  }
  m_record[0] = kLiveFlag;
  markChanged(-1);
}

// Only checks the state; the record is written by flush through appendNow.
int Table::append() {
  if (!m_appending) return fail(kErrNoRecord, "append without appendStart");
  return flush();
}

int Table::deleteRecord() {
  if (m_recNo == 0 && !m_appending) return fail(kErrNoRecord, "delete without a current record");
  if (int rc = refuseChange(); rc != kOk) return rc;
  // An unchanged flag is not marked, so deleting an already deleted record writes nothing.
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
  // With exclusive access no range is locked and the call always succeeds.
  if (m_exclusiveLocks) return kOk;
  if (auto st = m_file.lock(range.offset, range.length); !st) {
    return fail(kErrLock, m_path.string() + ": " + st.message());
  }
  return kOk;
}

// Memo text goes into the memo file and the block number into the given record. Empty text just
// zeroes the block number and needs no memo file. On a valid old block, that block is passed to
// the memo file's write. Each entry is cleared once handled, so after a failure only the fields
// not yet written stay pending.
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
  todayDate(env(), &y, &m, &d);
  // The disk byte holds the year modulo 100, while the header keeps the full year.
  uint8_t date[3] = {uint8_t(y % 100), uint8_t(m), uint8_t(d)};
  m_header.year = y;
  m_header.month = m;
  m_header.day = d;
  if (auto st = m_file.writeAt(kDateOffset, date, sizeof date); !st) {
    return fail(kErrWrite, st.message());
  }
  return kOk;
}

// The header lock is held from reading the count to updating the header. This keeps two programs
// from taking the same record number.
int Table::appendNow() {
  LockRange head = headerLock(m_header.hasIndexFlag());
  if (int rc = lockOrFail(head); rc != kOk) return rc;
  int rc = kOk;
  do {
    // In shared mode the count is re-read from disk, as another program may have appended since it
    // was cached.
    if (!m_exclusiveLocks) {
      uint8_t count[4];
      auto n = m_file.readAt(kRecordCountOffset, count, sizeof count);
      if (!n || *n != 4) {
        rc = fail(kErrRead, "cannot read the record count");
        break;
      }
      m_recCount = readLE32(count);
    }
    // Example: a count of 10 gives record 11 at recordOffset(11).
    uint32_t recordNumber = m_recCount + 1;
    uint64_t offset = recordOffset(recordNumber);
    // The extra byte is the end-of-file marker written after the record.
    if (offset + m_header.recordLength + 1 > kMaxFileSize) {
      rc = fail(kErrTooLarge, m_path.string() + " would pass the 2 GB limit");
      break;
    }
    // Memos are written into m_record before the record, so the appended bytes carry the new block
    // numbers.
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
    todayDate(env(), &y, &mo, &d);
    // Date and record count are contiguous from kDateOffset: three date bytes, then the count
    // little-endian in one seven-byte write.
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
    // A cached window covering the new number would hold stale bytes, so it is dropped.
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

// Under the record lock the disk copy is re-read, and only the flag and marked fields are copied
// over it. `before` keeps the disk state for the index's old keys and the memo blocks.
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
      // Copying the whole field above also copied this buffer's block number. Restoring the disk's
      // number lets writeMemos reuse the blocks the record points at now.
      if (isMemoType(f.type) && m_pendingMemos[i].set) {
        // Reuse the blocks the record points to on disk now.
        std::memcpy(disk.data() + f.offset, before.data() + f.offset, size_t(f.length));
      }
    }
    bool hasMemos = std::any_of(m_pendingMemos.begin(), m_pendingMemos.end(),
                                [](const PendingMemo& p) { return p.set; });
    if (hasMemos) {
      // Memo writes take the header lock as well. It is released right after, so the record lock
      // stays held until the record is written.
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
    // The buffer and any cached window copy are brought in line with what was written, including
    // other programs' changes.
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
  // A refused change is discarded rather than kept pending, since retrying could never succeed.
  if (isReadOnly() || (m_index && !m_index->changeRefusal().isOk())) {
    m_changed = false;  // never written: dropped, as a change can never be
    return refuseChange();
  }
  // Without an append or a current record there is nothing to write, and the pending state is
  // simply cleared.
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

// The text stays pending until flush writes it through writeMemos. An empty string clears the
// field.
int Table::assignMemo(int fieldIndex, std::string_view text) {
  if (int rc = refuseChange(); rc != kOk) return rc;
  if (!m_memo.isOpen()) return fail(kErrMemoMissing, "the table has no memo file");
  if (m_recNo == 0 && !m_appending) return fail(kErrNoRecord, "no current record");
  m_pendingMemos[size_t(fieldIndex)] = {true, std::string(text)};
  markChanged(fieldIndex);
  return kOk;
}

}  // namespace veldiag::dbf
