// The network transfers the upload needs, over the host's URL transfer library: an FTP upload of
// one local file with a user name and password, an HTTP GET whose answer is discarded, and a raw
// TCP connection on which the caller writes its own request bytes. Name resolution, IPv6, proxies
// and time limits are the library's. Every failure is a Status (kNotFound: the host cannot be
// resolved or reached; kAccessDenied: the server refused the login or the file; kIoError: the
// transfer broke off or timed out; kInvalidArgument: a URL the library cannot use). Messages
// name hosts and paths but never the password. The local file of an upload is read through the
// run's Env (env.h).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/status.h"
#include "platform/file.h"

namespace veldiag::platform {

class Env;

// Bytes done and bytes in all, called as a transfer goes on.
using TransferProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;

struct FtpUpload {
  std::string host;        // host name, or host:port
  std::string remotePath;  // absolute path on the server, "/" separated, as the server names it
  std::string user;
  std::string password;
  std::filesystem::path localFile;
  std::chrono::seconds connectTimeout{10};
  // A transfer that moves no byte for this long is broken off.
  std::chrono::seconds stallTimeout{30};
};

// Stores localFile (read through env) under remotePath (STOR); ok only when the server confirmed
// the whole file.
Status ftpUploadFile(Env& env, const FtpUpload& upload, const TransferProgress& progress = {});

// The local file of an upload, open, and the length announced for it.
struct FileToSend {
  File file;
  std::uint64_t size = 0;
};
// Opens path through env to be sent (both uploads read their file this way). Failures name it:
// "cannot read <file>: <reason>" when it is missing or not a regular file, "cannot open <file>:
// <reason>" when the system refuses to open it.
Result<FileToSend> openFileToSend(Env& env, const std::filesystem::path& path);

// GET of url; ok when the server answered at all (any status), the answer is discarded.
Status httpGetDiscard(const std::string& url,
                      std::chrono::seconds timeout = std::chrono::seconds(30));

// A TCP connection made by the transfer library (connect-only mode) on which the caller sends
// and receives bytes as they are.
class RawConnection {
 public:
  // Connects to host:port; kNotFound when no connection is made within connectTimeout.
  static Result<RawConnection> open(const std::string& host, int port,
                                    std::chrono::milliseconds connectTimeout);

  RawConnection(RawConnection&&) noexcept;
  RawConnection& operator=(RawConnection&&) noexcept;
  ~RawConnection();

  // Sends every byte of data; kIoError when the peer goes away or accepts no byte for timeout.
  Status sendAll(std::string_view data, std::chrono::milliseconds timeout);
  // Up to maxBytes that have arrived, waiting up to timeout for the first; "" at the end of the
  // peer's data; kBusy when nothing arrived in time, kIoError on a broken connection.
  Result<std::string> receiveSome(std::size_t maxBytes, std::chrono::milliseconds timeout);

 private:
  RawConnection() = default;
  Status waitFor(bool forSending, std::chrono::milliseconds timeout);

  void* m_handle = nullptr;  // the library's easy handle
};

}  // namespace veldiag::platform
