#include "platform/hashing/sha256.h"

#include <openssl/evp.h>

#include <memory>
#include <vector>

#include "base/text.h"
#include "platform/file.h"

namespace veldiag::platform {

Result<std::string> sha256OfFile(Env& env, const std::filesystem::path& path) {
  auto file = env.openHostFile(path, FileMode::kRead);
  if (!file) return file.status();
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                  EVP_MD_CTX_free);
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
    return Status::ioError("SHA-256 of " + path.string() + ": the library failed");
  }
  std::vector<unsigned char> buffer(1 << 16);
  uint64_t offset = 0;
  while (true) {
    auto read = file->readAt(offset, buffer.data(), buffer.size());
    if (!read) return read.status();
    if (*read == 0) break;
    if (EVP_DigestUpdate(context.get(), buffer.data(), *read) != 1) {
      return Status::ioError("SHA-256 of " + path.string() + ": the library failed");
    }
    offset += *read;
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context.get(), digest, &length) != 1) {
    return Status::ioError("SHA-256 of " + path.string() + ": the library failed");
  }
  return lowerHex(std::string_view(reinterpret_cast<const char*>(digest), length));
}

}  // namespace veldiag::platform
