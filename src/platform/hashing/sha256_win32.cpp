// The Windows build's SHA-256 (sha256.h): Windows' own CNG (BCrypt) instead of libcrypto, so the
// program carries no crypto library of its own.
#include <windows.h>
// After windows.h, whose types it uses.
#include <bcrypt.h>

#include <vector>

#include "base/text.h"
#include "platform/hashing/sha256.h"

namespace veldiag::platform {
namespace {

constexpr ULONG kDigestBytes = 32;

bool succeeded(NTSTATUS status) { return status >= 0; }

}  // namespace

struct Sha256::Context {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  bool failed = false;

  ~Context() {
    if (hash != nullptr) BCryptDestroyHash(hash);
    if (algorithm != nullptr) BCryptCloseAlgorithmProvider(algorithm, 0);
  }
};

Sha256::Sha256() : m_context(std::make_unique<Context>()) {
  Context& c = *m_context;
  // The hash object's memory is left to CNG (null buffer), which Windows 7 and later allow.
  c.failed =
      !succeeded(BCryptOpenAlgorithmProvider(&c.algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0)) ||
      !succeeded(BCryptCreateHash(c.algorithm, &c.hash, nullptr, 0, nullptr, 0, 0));
}

Sha256::~Sha256() = default;

void Sha256::update(std::string_view bytes) {
  Context& c = *m_context;
  // BCryptHashData takes a ULONG length: a longer piece goes in slices.
  constexpr size_t kSlice = size_t(1) << 30;
  while (!c.failed && !bytes.empty()) {
    const std::string_view piece = bytes.substr(0, kSlice);
    c.failed = !succeeded(BCryptHashData(
        c.hash, reinterpret_cast<PUCHAR>(const_cast<char*>(piece.data())), ULONG(piece.size()), 0));
    bytes.remove_prefix(piece.size());
  }
}

Result<std::string> Sha256::finish() {
  Context& c = *m_context;
  unsigned char digest[kDigestBytes];
  if (c.failed || !succeeded(BCryptFinishHash(c.hash, digest, kDigestBytes, 0))) {
    c.failed = true;
    return Status::ioError("SHA-256: the library failed");
  }
  c.failed = true;  // spent: CNG refuses a finished hash
  return lowerHex(std::string_view(reinterpret_cast<const char*>(digest), kDigestBytes));
}

}  // namespace veldiag::platform
