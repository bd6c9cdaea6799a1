// Where the byte-range locks of shared access fall. Programs that share a table agree on these
// offsets, not on any lock file; they lie beyond the data so plain reads are never blocked. The
// offsets depend on whether the table has a production index (header flag 0x01).
// Described in src/dbf/formats.md, "Locking".
#pragma once

#include <cstdint>

namespace veldiag::dbf {

struct LockRange {
  uint64_t offset = 0;
  uint64_t length = 1;
};

// The lock taken around reading the record count and appending (also around memo allocation).
LockRange headerLock(bool withIndex);
// The lock on record recordNumber (1-based) while it is changed.
LockRange recordLock(bool withIndex, uint32_t recordNumber, uint16_t headerLength,
                     uint16_t recordLength);
// The whole-table lock (exclusive work such as pack, and exclusive access mode).
LockRange fileLock(bool withIndex);
// The lock on byte 0 of the memo file around allocating blocks.
inline LockRange memoLock() { return {0, 1}; }
// A shared lock every one of our engines holds while a table is open, so that whole-file
// rewrites (pack) and the repair can tell that another of our processes still has the table
// open. It lies above the 2 GB line where no FoxPro-compatible lock falls.
constexpr LockRange openMarker() { return {0x80000000ull, 1}; }

}  // namespace veldiag::dbf
