// Table: moving between records and reading them, with the read-ahead window for sequential
// moves, and reading memos.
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

}  // namespace veldiag::dbf
