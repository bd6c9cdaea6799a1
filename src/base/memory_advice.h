// Hints to the system about large buffers. Filling a buffer of hundreds of megabytes page by page
// costs more in page faults than in copying the bytes; asking for huge pages before the first
// write cuts the faults by a factor of several hundred where the system grants them.
#pragma once

#include <cstddef>
#include <vector>

namespace veldiag {

// Best effort: buffers under a few megabytes, and systems without huge pages, are left as they are.
void adviseHugePages(void* data, size_t length);

// v.resize(count) with the new room advised first (see above): for buffers about to be filled.
template <class T>
void resizeLarge(std::vector<T>& v, size_t count) {
  if (count > v.capacity()) {
    v.reserve(count);
    adviseHugePages(v.data(), v.capacity() * sizeof(T));
  }
  v.resize(count);
}

}  // namespace veldiag
