/*
 * Asks the kernel to back the whole 2 MiB-aligned stretches inside a buffer with huge pages; a
 * null buffer or one shorter than two such pages is left alone.
 */
#include "platform/memory_advice.h"

#include <sys/mman.h>

#include <cstdint>

namespace veldiag::platform {

void adviseHugePages(void* data, size_t length) {
  constexpr uintptr_t kHugePage = uintptr_t(2) << 20;
  if (data == nullptr || length < 2 * kHugePage) return;
  uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + kHugePage - 1) & ~(kHugePage - 1);
  uintptr_t end = (reinterpret_cast<uintptr_t>(data) + length) & ~(kHugePage - 1);
  if (end > begin) (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace veldiag::platform
