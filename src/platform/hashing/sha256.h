// The SHA-256 digest of a file, computed with the system's libcrypto (OpenSSL's EVP interface)
// over the bytes read through file.h.
#pragma once

#include <filesystem>
#include <string>

#include "base/result.h"
#include "platform/env.h"

namespace veldiag::platform {

// 64 lower-case hex digits; the read's Status when the file cannot be read; kIoError when the
// library fails.
Result<std::string> sha256OfFile(Env& env, const std::filesystem::path& path);

}  // namespace veldiag::platform
