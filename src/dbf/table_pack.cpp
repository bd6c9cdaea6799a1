// Table: pack (the table alone, its live records copied to a new file that takes its place)
// and reindex.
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

// Pack, step 1: the table alone. Nobody else may hold it open through this engine, nor hold a
// record or the header (byte-range locks), nor have its files open at all (holdAlone). On kOk
// the locks stay held and the flocks exclusive until releasePack().
int Table::lockForPack(PackLocks& locks) {
  if (!m_exclusiveLocks) {
    if (!m_file.tryLock(kOpenMarkerOffset, 1) ||
        !m_file.tryLock(locks.whole.offset, locks.whole.length)) {
      (void)m_file.lockShared(kOpenMarkerOffset, 1);
      return fail(kErrLock, m_path.string() + " is in use by another program; pack needs it alone");
    }
    if (auto st = m_file.lock(locks.head.offset, locks.head.length, 2000); !st) {
      unlock(locks.whole);
      (void)m_file.lockShared(kOpenMarkerOffset, 1);
      return fail(kErrLock, m_path.string() + ": " + st.message());
    }
    locks.lockedHere = true;
  }
  // Programs that lock nothing we take still must not keep working on a file we replace.
  if (int rc = holdAlone("pack"); rc != kOk) {
    unlockPack(locks);
    return rc;
  }
  return kOk;
}

void Table::unlockPack(const PackLocks& locks) {
  if (!locks.lockedHere) return;
  unlock(locks.head);
  unlock(locks.whole);
  (void)m_file.lockShared(kOpenMarkerOffset, 1);
}

// Pack, step 2: the header as found (so unknown bytes survive) with the new count and date, then
// the live records, then the end-of-file mark, into temp. *kept gets the live records' count.
CodeStatus Table::copyLiveRecords(OsFile& temp, const TableHeader& packed, uint32_t* kept) {
  std::string headerBytes = encodeTableHeader(packed);
  if (headerBytes.size() != m_header.headerLength) {
    return CodeStatus::fail(kErrHeader, "header does not re-encode to its length");
  }
  std::string original(m_header.headerLength, '\0');
  if (auto n = m_file.readAt(0, original.data(), original.size()); !n || *n != original.size()) {
    return CodeStatus::fail(kErrRead, "cannot read the header");
  }
  uint64_t out = m_header.headerLength;
  *kept = 0;
  size_t per = std::max<size_t>(1, kWindowBytes / m_header.recordLength);
  std::vector<uint8_t> chunk(per * m_header.recordLength);
  std::vector<uint8_t> live;
  live.reserve(chunk.size() + 1);
  for (uint32_t first = 1; first <= m_recCount; first += uint32_t(per)) {
    uint32_t count = uint32_t(std::min<uint64_t>(per, uint64_t(m_recCount) - first + 1));
    size_t bytes = size_t(count) * m_header.recordLength;
    auto n = m_file.readAt(recordOffset(first), chunk.data(), bytes);
    if (!n || *n != bytes) return CodeStatus::fail(kErrRead, "cannot read the records");
    live.clear();
    for (uint32_t i = 0; i < count; ++i) {
      const uint8_t* r = chunk.data() + size_t(i) * m_header.recordLength;
      if (r[0] == kDeletedFlag) continue;
      live.insert(live.end(), r, r + m_header.recordLength);
      ++*kept;
    }
    if (auto st = temp.writeAt(out, live.data(), live.size()); !st) {
      return CodeStatus::fail(kErrWrite, st.message());
    }
    out += live.size();
  }
  uint8_t eof = kEndOfFile;
  if (auto st = temp.writeAt(out, &eof, 1); !st) return CodeStatus::fail(kErrWrite, st.message());
  auto* h = reinterpret_cast<uint8_t*>(original.data());
  h[kDateOffset] = uint8_t(packed.year % 100);
  h[kDateOffset + 1] = uint8_t(packed.month);
  h[kDateOffset + 2] = uint8_t(packed.day);
  writeLE32(h + kRecordCountOffset, *kept);
  if (auto st = temp.writeAt(0, original.data(), original.size()); !st) {
    return CodeStatus::fail(kErrWrite, st.message());
  }
  return {};
}

// Pack, step 3: temp, synced and with the table's permissions, replaces the table's file and
// becomes the file this handle works on, its flock exclusive (a new file nobody else has found
// yet) and its byte-range locks those of the access mode. Windows (before its POSIX rename, and
// Wine always) replaces no file that any handle holds open, so the table's own handle is let go
// first; when the rename is refused, the table's file, still as it was, is opened again with the
// pack's locks, for the caller to release as after any other failure.
CodeStatus Table::swapInPacked(OsFile& temp, const std::filesystem::path& tempPath,
                               const PackLocks& locks) {
  if (auto permissions = m_file.file().permissions()) {
    (void)temp.file().setPermissions(*permissions);
  }
  if (auto s = temp.sync(); !s) return CodeStatus::fail(kErrWrite, s.message());
  m_file.close();
  Status replaced = env().replaceFile(tempPath, m_path);
  if (replaced) {
    m_file = std::move(temp);
  } else {
    auto old = OsFile::open(env(), m_path, OsFile::Mode::kReadWrite);
    if (!old) {
      return CodeStatus::fail(
          kErrWrite,
          replaced.message() + "; the table could not be opened again: " + old.status().message());
    }
    m_file = std::move(old).value();
  }
  (void)m_file.flockExclusive();
  if (m_exclusiveLocks || (!replaced && locks.lockedHere)) {
    (void)m_file.tryLock(kOpenMarkerOffset, 1);
    (void)m_file.tryLock(locks.whole.offset, locks.whole.length);
    (void)m_file.tryLock(locks.head.offset, locks.head.length);
  } else {
    (void)m_file.lockShared(kOpenMarkerOffset, 1);
  }
  if (!replaced) return CodeStatus::fail(kErrWrite, replaced.message());
  return {};
}

int Table::pack() {
  if (int rc = flush(); rc != kOk) return rc;
  if (int rc = refuseChange(); rc != kOk) return rc;
  bool withIndex = m_header.hasIndexFlag();
  PackLocks locks{fileLock(withIndex), headerLock(withIndex)};
  if (int rc = lockForPack(locks); rc != kOk) return rc;
  auto release = [&] {
    unlockPack(locks);
    restoreFlocks();
  };
  (void)refreshCount();

  std::filesystem::path tempPath;
  auto temp = OsFile::createTemporaryBeside(env(), m_path, &tempPath);
  if (!temp) {
    release();
    return fail(kErrWrite, temp.status().message());
  }
  TableHeader packed = m_header;
  todayDate(env(), &packed.year, &packed.month, &packed.day);
  uint32_t kept = 0;
  CodeStatus done = copyLiveRecords(*temp, packed, &kept);
  if (done.isOk()) done = swapInPacked(*temp, tempPath, locks);
  if (!done.isOk()) {
    temp->close();
    (void)env().removeHostFile(tempPath);  // the table is as it was; the copy is of no use
    release();
    return fail(std::move(done));
  }
  // The packed file is now the table (its flock stays exclusive until the index is rebuilt).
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

}  // namespace veldiag::dbf
