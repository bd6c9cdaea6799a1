// SHA-256 digests, computed with the system's libcrypto (OpenSSL's EVP interface): of a file read
// through file.h, or of bytes given piece by piece as they stream past (a copy hashes what it
// writes, so no file is read twice).
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/env.h"

namespace veldiag::platform {

// 64 lower-case hex digits; the read's Status when the file cannot be read; kIoError when the
// library fails.
Result<std::string> sha256OfFile(Env& env, const std::filesystem::path& path);

// A digest built from pieces. Not copyable; one per stream.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(std::string_view bytes);
  void update(const void* data, size_t size) {
    update(std::string_view(static_cast<const char*>(data), size));
  }
  // The digest of everything given (64 lower-case hex digits); kIoError when the library failed
  // at any step. The hasher is spent afterwards.
  Result<std::string> finish();

 private:
  struct Context;
  std::unique_ptr<Context> m_context;
};

}  // namespace veldiag::platform
