#include "dbf/lock_layout.h"

namespace veldiag::dbf {

namespace {
constexpr uint64_t kIndexedBase = 0x7FFFFFFEull;
constexpr uint64_t kPlainBase = 0x40000000ull;
}  // namespace

LockRange headerLock(bool withIndex) { return {withIndex ? kIndexedBase : kPlainBase, 1}; }

LockRange recordLock(bool withIndex, uint32_t recordNumber, uint16_t headerLength,
                     uint16_t recordLength) {
  if (withIndex) return {kIndexedBase - recordNumber, 1};
  return {kPlainBase + headerLength + uint64_t(recordNumber - 1) * recordLength, 1};
}

LockRange fileLock(bool withIndex) {
  if (withIndex) return {0x77FFFFFFull, 0x07FFFFFFull};
  return {0x40000001ull, 0x3FFFFFFDull};
}

}  // namespace veldiag::dbf
