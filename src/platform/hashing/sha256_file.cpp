// The digest of a file read through the Env, over either build's Sha256 (sha256.cpp with
// libcrypto, sha256_win32.cpp with CNG).
#include <vector>

#include "platform/hashing/sha256.h"
#include "platform/host_path.h"

namespace veldiag::platform {

Result<std::string> sha256OfFile(Env& env, const std::filesystem::path& path) {
  auto file = env.openHostFile(path, FileMode::kRead);
  if (!file) return file.status();
  Sha256 hash;
  std::vector<char> buffer(1 << 16);
  uint64_t offset = 0;
  while (true) {
    auto read = file->readAt(offset, buffer.data(), buffer.size());
    if (!read) return read.status();
    if (*read == 0) break;
    hash.update(buffer.data(), *read);
    offset += *read;
  }
  auto digest = hash.finish();
  if (!digest) return Status::ioError("SHA-256 of " + hostPathText(path) + ": the library failed");
  return digest;
}

}  // namespace veldiag::platform
