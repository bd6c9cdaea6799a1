// Hints to the system about large buffers. Filling a buffer of hundreds of megabytes page by page
// costs more in page faults than in copying the bytes; asking for huge pages before the first
// write cuts the faults by a factor of several hundred where the system grants them.
#pragma once

#include <cstddef>

namespace veldiag::platform {

// Best effort: buffers under a few megabytes, and systems without huge pages, are left as they are.
void adviseHugePages(void* data, size_t length);

// buffer.reserve(count) with the new room advised (see above), for a vector or string about to be
// filled.
template <class Buffer>
void reserveLarge(Buffer& buffer, size_t count) {
  if (count <= buffer.capacity()) return;
  buffer.reserve(count);
  adviseHugePages(buffer.data(), buffer.capacity() * sizeof(*buffer.data()));
}

// buffer.resize(count) the same way.
template <class Buffer>
void resizeLarge(Buffer& buffer, size_t count) {
  reserveLarge(buffer, count);
  buffer.resize(count);
}

}  // namespace veldiag::platform
