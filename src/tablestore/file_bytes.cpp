// Whole-file reads and writes through the guarded open, and the byte search; see file_bytes.h.
#include "tablestore/file_bytes.h"

#include <algorithm>
#include <functional>

#include "fileaccess/file_helpers.h"
#include "fileaccess/path_routines.h"
#include "fileaccess/safe_access.h"
#include "platform/memory_advice.h"

namespace veldiag::tablestore {

Result<std::string> ReadFileBytes(fileaccess::AccessState& access, std::string_view path) {
  auto file = fileaccess::SafeOpen(access, path, fileaccess::FileMode::kInput);
  if (!file) return file.status();
  auto size = file->size();
  if (!size) return size.status();
  // One buffer of the file's size, filled by large reads: tables run to hundreds of megabytes
  // (hence the huge pages, platform/memory_advice.h).
  std::string bytes;
  platform::resizeLarge(bytes, size_t(*size));
  size_t filled = 0;
  while (filled < bytes.size()) {
    auto n = file->read(bytes.data() + filled, bytes.size() - filled);
    if (!n) return n.status();
    if (*n == 0) break;
    filled += *n;
  }
  bytes.resize(filled);
  return bytes;
}

Status WriteFileBytes(fileaccess::AccessState& access, std::string_view path,
                      std::string_view bytes) {
  if (fileaccess::FileExists(*access.env, path)) {
    // A leftover that cannot be deleted makes the open below fail, which the caller sees.
    (void)fileaccess::DeleteFile(*access.env, path);
  }
  auto file = fileaccess::SafeOpen(access, path, fileaccess::FileMode::kOutput);
  if (!file) return file.status();
  Status st = file->write(bytes);
  Status closed = file->close();
  return st ? closed : st;
}

int64_t FindBytes(std::string_view pattern, std::string_view bytes, int64_t fromPosition) {
  std::string key(pattern);
  if (key.size() < 16) key.push_back('\0');
  if (fromPosition < 1) fromPosition = 1;
  if (size_t(fromPosition - 1) > bytes.size()) return -1;
  std::boyer_moore_horspool_searcher searcher(key.begin(), key.end());
  auto start = bytes.begin() + (fromPosition - 1);
  auto it = std::search(start, bytes.end(), searcher);
  if (it == bytes.end()) return -1;
  return int64_t(it - bytes.begin()) + 1;
}

}  // namespace veldiag::tablestore
