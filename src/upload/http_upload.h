// The second way a package reaches the vendor: an HTTP/1.0 multipart form POST (the bytes are
// described in multipart_request.h) written onto a raw connection, the file streamed from disk
// in pieces (read through the run's Env), then the answer's status line read. Only a 2xx answer
// counts as delivered.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/status.h"
#include "platform/env.h"
#include "platform/transfer/internet_transfer.h"

namespace veldiag::upload {

struct HttpLimits {
  std::chrono::milliseconds connect{5000};
  // No byte taken by the server for this long breaks the upload off.
  std::chrono::milliseconds send{30000};
  // The whole file sent, the answer's status line must come within this time.
  std::chrono::milliseconds answer{60000};
};

// POSTs file (read through env) under fileName (its bytes as they are; sendPackage gives the
// Windows-1252 name) to url (parseUrl's reading; port 80 when the URL gives none).
//  - kInvalidArgument "Invalid Host" when the URL has no host;
//  - kNotFound when no connection is made within limits.connect;
//  - kIoError when the file cannot be read, the connection breaks, the server answers with
//    anything but 2xx (the status line in the message), or gives no answer within limits.answer.
Status httpUploadFile(platform::Env& env, std::string_view url, const std::filesystem::path& file,
                      std::string_view fileName, const HttpLimits& limits = {},
                      const platform::TransferProgress& progress = {});

// The refusal of a URL without a host, which the product says in its own box ("Invalid Host",
// titled "ERROR").
inline constexpr const char* kInvalidHostText = "Invalid Host";
bool isInvalidHost(const Status& status);

}  // namespace veldiag::upload
