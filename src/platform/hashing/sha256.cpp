/*
 * Backs Sha256 with an OpenSSL EVP digest context held behind a pointer. A failure at any step
 * sets a flag: later updates do nothing and finish reports kIoError. A successful finish also sets
 * that flag, so a second finish fails too.
 */
#include "platform/hashing/sha256.h"

#include <openssl/evp.h>

#include <vector>

#include "base/text.h"

namespace veldiag::platform {

struct Sha256::Context {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> evp{EVP_MD_CTX_new(), EVP_MD_CTX_free};
  bool failed = false;
};

Sha256::Sha256() : m_context(std::make_unique<Context>()) {
  m_context->failed =
      !m_context->evp || EVP_DigestInit_ex(m_context->evp.get(), EVP_sha256(), nullptr) != 1;
}

Sha256::~Sha256() = default;

void Sha256::update(std::string_view bytes) {
  // An empty piece is skipped without calling the library and changes no digest.
  if (m_context->failed || bytes.empty()) return;
  m_context->failed = EVP_DigestUpdate(m_context->evp.get(), bytes.data(), bytes.size()) != 1;
}

Result<std::string> Sha256::finish() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (m_context->failed || EVP_DigestFinal_ex(m_context->evp.get(), digest, &length) != 1) {
    m_context->failed = true;
    return Status::ioError("SHA-256: the library failed");
  }
  m_context->failed = true;  // spent
  return lowerHex(std::string_view(reinterpret_cast<const char*>(digest), length));
}

}  // namespace veldiag::platform
