// Win32 implementation of memory_advice.h: nothing to advise. Windows gives large pages only to
// memory allocated as such (VirtualAlloc with MEM_LARGE_PAGES, and the privilege to lock pages),
// never to a buffer that exists already.
#include "platform/memory_advice.h"

namespace veldiag::platform {

void adviseHugePages(void*, size_t) {}

}  // namespace veldiag::platform
