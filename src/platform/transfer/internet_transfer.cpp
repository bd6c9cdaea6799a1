/*
 * Network transfers through libcurl: an FTP upload of a file read through Env, an HTTP GET whose
 * body is thrown away, and a RawConnection that libcurl only connects, which the caller then
 * drives with sendAll and receiveSome. Each call owns its own easy handle, and the library's
 * global set-up runs once per process. Failures become a Status through transferFailure, which
 * maps curl's codes onto the codes a caller branches on. During an upload, readChunk and
 * reportProgress share one UploadSource: readChunk pulls the file in chunks and reportProgress
 * passes on how much went out.
 */
#include "platform/transfer/internet_transfer.h"

#include <curl/curl.h>
#ifdef _WIN32
#include <winsock2.h>
#else
#include <poll.h>
#endif

#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>

#include "base/text.h"
#include "platform/dos_attributes.h"
#include "platform/env.h"
#ifdef _WIN32
#include "platform/win32/win32_text.h"
#endif

namespace veldiag::platform {

namespace {

void initialiseLibrary() {
  static std::once_flag once;
  // call_once keeps the global init to a single run even with several threads. Its result is not
  // checked; a failed init shows up later as curl_easy_init returning null.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// One easy handle, cleaned up when it goes.
struct Easy {
  CURL* handle = nullptr;
  // Zeroed so that describe() can tell whether libcurl wrote a detailed message into it.
  char error[CURL_ERROR_SIZE] = {};
  Easy() {
    initialiseLibrary();
    handle = curl_easy_init();
    if (handle != nullptr) curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error);
  }
  ~Easy() {
    if (handle != nullptr) curl_easy_cleanup(handle);
  }
  Easy(const Easy&) = delete;
  Easy& operator=(const Easy&) = delete;

  std::string describe(CURLcode code) const {
    return error[0] != '\0' ? std::string(error) : std::string(curl_easy_strerror(code));
  }
};

// The Status for a failed transfer: what the caller may branch on, with the library's reason.
Status transferFailure(CURLcode code, const std::string& what, const std::string& reason) {
  std::string message = what + ": " + reason;
  switch (code) {
    // The host cannot be found or reached, so this is reported as not found.
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
      return Status::notFound(message);
    // The server refused the login, the file or a command, so this is reported as access denied.
    case CURLE_LOGIN_DENIED:
    case CURLE_REMOTE_ACCESS_DENIED:
    case CURLE_UPLOAD_FAILED:
    case CURLE_REMOTE_FILE_NOT_FOUND:
    case CURLE_FTP_COULDNT_USE_REST:
    case CURLE_QUOTE_ERROR:
      return Status::accessDenied(message);
    // The URL itself is unusable, so this is reported as an invalid argument.
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
      return Status::invalidArgument(message);
    default:
      return Status::ioError(message);
  }
}

// "ftp://host" + the path with each segment escaped; a leading "/" is the server's root
// ("%2F" as the first segment), not the login folder.
std::string ftpUrl(const std::string& host, const std::string& remotePath) {
  std::string url = "ftp://" + host + "/";
  std::string_view rest = remotePath;
  if (!rest.empty() && rest.front() == '/') {
    url += "%2F";
    rest.remove_prefix(1);
  }
  bool first = true;
  while (true) {
    std::size_t slash = rest.find('/');
    std::string_view segment = rest.substr(0, slash);
    if (!first) url += '/';
    url += percentEncode(segment);
    first = false;
    // The last segment, or the only one, ends the loop. A trailing "/" leaves one more empty
    // segment.
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  return url;
}

// Shared through one pointer by readChunk and reportProgress. readFailed lets the caller tell its
// own read failure apart from a network one.
struct UploadSource {
  const File* file = nullptr;
  std::uint64_t offset = 0;  // of the next byte to send
  bool readFailed = false;
  const TransferProgress* progress = nullptr;
};

// Reads up to size*count bytes at the current offset. A return of 0 at the end of the file ends
// the upload, and a read error aborts it.
size_t readChunk(char* buffer, size_t size, size_t count, void* user) {
  auto* source = static_cast<UploadSource*>(user);
  Result<size_t> got = source->file->readAt(source->offset, buffer, size * count);
  if (!got) {
    source->readFailed = true;
    return CURL_READFUNC_ABORT;
  }
  source->offset += *got;
  return *got;
}

// The download counts are ignored. Progress is passed on only when a callback is set and curl
// knows the upload total. Returning 0 never cancels the transfer.
int reportProgress(void* user, curl_off_t, curl_off_t, curl_off_t uploadTotal,
                   curl_off_t uploadNow) {
  auto* source = static_cast<UploadSource*>(user);
  if (source->progress != nullptr && *source->progress && uploadTotal > 0) {
    (*source->progress)(std::uint64_t(uploadNow), std::uint64_t(uploadTotal));
  }
  return 0;
}

size_t discard(char*, size_t size, size_t count, void*) { return size * count; }

}  // namespace

Result<FileToSend> openFileToSend(Env& env, const std::filesystem::path& path) {
  const std::string name = path.string();
  // The facts are read first so that a refused open can be told apart as a folder or as some other
  // non-regular file.
  auto facts = env.hostFacts(path);
  if (!facts) return retitled(facts.status(), "cannot read " + name);
  auto file = env.openHostFile(path, FileMode::kRead);
  if (!file) {
    // Only a regular file has a length to announce.
    if (file.status().code() == StatusCode::kInvalidArgument) {
      const bool folder = (facts->attributes & kAttributeDirectory) != 0;
      return Status::fromErrno(folder ? EISDIR : EOPNOTSUPP, "cannot read " + name);
    }
    return retitled(file.status(), "cannot open " + name);
  }
  auto size = file->size();
  if (!size) return retitled(size.status(), "cannot read " + name);
  return FileToSend{std::move(file).value(), *size};
}

Status ftpUploadFile(Env& env, const FtpUpload& upload, const TransferProgress& progress) {
  // source points into local, so local has to outlive curl_easy_perform below.
  Result<FileToSend> local = openFileToSend(env, upload.localFile);
  if (!local) return local.status();
  const std::uint64_t size = local->size;
  UploadSource source;
  source.file = &local->file;
  source.progress = &progress;

  Easy easy;
  if (easy.handle == nullptr) return Status::ioError("the transfer library cannot start");
  CURL* h = easy.handle;
  const std::string url = ftpUrl(upload.host, upload.remotePath);
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_USERNAME, upload.user.c_str());
  curl_easy_setopt(h, CURLOPT_PASSWORD, upload.password.c_str());
  curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
  // Announces the length in advance; it is checked against the bytes sent afterwards.
  curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, curl_off_t(size));
  curl_easy_setopt(h, CURLOPT_READFUNCTION, readChunk);
  curl_easy_setopt(h, CURLOPT_READDATA, &source);
  // 0 turns progress reporting on, which the transfer-info callback below needs in order to be
  // called.
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, reportProgress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &source);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, long(upload.connectTimeout.count()));
  // Together with the next option, a rate under 1 byte/s lasting stallTimeout seconds aborts the
  // transfer.
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, long(upload.stallTimeout.count()));
  // Replies to FTP commands are bounded too (a server that takes the login and goes silent).
  curl_easy_setopt(h, CURLOPT_SERVER_RESPONSE_TIMEOUT, long(upload.stallTimeout.count()));
  // libcurl uses no signals, such as for its timeouts, in this process.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_UPLOAD_BUFFERSIZE, 512L * 1024L);

  const std::string what = "FTP upload to " + upload.host + upload.remotePath;
  CURLcode code = curl_easy_perform(h);
  // Checked before code, because curl reports the callback's abort as a code of its own that would
  // hide the read failure.
  if (source.readFailed) return Status::ioError("cannot read " + upload.localFile.string());
  if (code != CURLE_OK) return transferFailure(code, what, easy.describe(code));
  curl_off_t sent = 0;
  curl_easy_getinfo(h, CURLINFO_SIZE_UPLOAD_T, &sent);
  // Bytes sent must equal the size announced, so a file that shrank during the upload is reported
  // here.
  if (std::uint64_t(sent) != size) {
    return Status::ioError(what + ": " + std::to_string(sent) + " of " + std::to_string(size) +
                           " bytes sent");
  }
  return Status::ok();
}

// A single GET whose body is dropped by discard. Only success or failure is returned.
Status httpGetDiscard(const std::string& url, std::chrono::seconds timeout) {
  Easy easy;
  if (easy.handle == nullptr) return Status::ioError("the transfer library cannot start");
  CURL* h = easy.handle;
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, discard);
  // Bounds the whole request, from connecting to the last byte.
  curl_easy_setopt(h, CURLOPT_TIMEOUT, long(timeout.count()));
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  CURLcode code = curl_easy_perform(h);
  if (code != CURLE_OK) return transferFailure(code, "HTTP request", easy.describe(code));
  return Status::ok();
}

Result<RawConnection> RawConnection::open(const std::string& host, int port,
                                          std::chrono::milliseconds connectTimeout) {
  RawConnection connection;
  initialiseLibrary();
  // This handle is stored in connection at once, so it is cleaned up on every early return.
  CURL* h = curl_easy_init();
  if (h == nullptr) return Status::ioError("the transfer library cannot start");
  connection.m_handle = h;
  const bool literalV6 = host.find(':') != std::string::npos;
  const std::string url =
      "http://" + (literalV6 ? "[" + host + "]" : host) + ":" + std::to_string(port) + "/";
  char error[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  // perform stops once the connection stands; the handle keeps the socket for send and recv.
  curl_easy_setopt(h, CURLOPT_CONNECT_ONLY, 1L);
  // Through a proxy the connection is a tunnel, so what is sent reaches the server unchanged.
  curl_easy_setopt(h, CURLOPT_HTTPPROXYTUNNEL, 1L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, long(connectTimeout.count()));
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  CURLcode code = curl_easy_perform(h);
  // The buffer lives on this function's stack while the handle outlives it, so libcurl is told to
  // stop writing to it.
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
  if (code != CURLE_OK) {
    std::string reason = error[0] != '\0' ? std::string(error) : curl_easy_strerror(code);
    const std::string what = "cannot connect to " + host + " port " + std::to_string(port);
    // A connect timeout counts as unreachable, as a refused connection does; transferFailure alone
    // would call it an I/O error.
    if (code == CURLE_OPERATION_TIMEDOUT) return Status::notFound(what + ": " + reason);
    return transferFailure(code, what, reason);
  }
  return connection;
}

// The moved-from value is left empty, so only one destructor cleans up the handle.
RawConnection::RawConnection(RawConnection&& other) noexcept
    : m_handle(std::exchange(other.m_handle, nullptr)) {}

RawConnection& RawConnection::operator=(RawConnection&& other) noexcept {
  if (this != &other) {
    if (m_handle != nullptr) curl_easy_cleanup(static_cast<CURL*>(m_handle));
    m_handle = std::exchange(other.m_handle, nullptr);
  }
  return *this;
}

RawConnection::~RawConnection() {
  if (m_handle != nullptr) curl_easy_cleanup(static_cast<CURL*>(m_handle));
}

// Waits on the socket libcurl holds for the connection. Returns kBusy when nothing happens within
// timeout.
Status RawConnection::waitFor(bool forSending, std::chrono::milliseconds timeout) {
  curl_socket_t socket = CURL_SOCKET_BAD;
  if (curl_easy_getinfo(static_cast<CURL*>(m_handle), CURLINFO_ACTIVESOCKET, &socket) != CURLE_OK ||
      socket == CURL_SOCKET_BAD) {
    return Status::ioError("the connection is closed");
  }
  pollfd fd{};
  fd.fd = socket;
  fd.events = forSending ? POLLOUT : POLLIN;
  int ready;
#ifdef _WIN32
  // Windows' poll for sockets: the same pollfd and flags, its errors from WSAGetLastError.
  ready = ::WSAPoll(&fd, 1, int(timeout.count()));
  if (ready == SOCKET_ERROR) {
    return Status::ioError("waiting on the connection: " + win32::systemMessage(WSAGetLastError()));
  }
#else
  // A poll interrupted by a signal is retried with the full timeout again.
  do {
    ready = ::poll(&fd, 1, int(timeout.count()));
  } while (ready < 0 && errno == EINTR);
  if (ready < 0) return Status::fromErrno(errno, "waiting on the connection");
#endif
  if (ready == 0) return Status::busy("no progress on the connection");
  return Status::ok();
}

// Loops until every byte is sent. On CURLE_AGAIN it waits for the socket to take more. Example: a
// timeout of 1500 ms is reported as "1 s".
Status RawConnection::sendAll(std::string_view data, std::chrono::milliseconds timeout) {
  CURL* h = static_cast<CURL*>(m_handle);
  while (!data.empty()) {
    size_t sent = 0;
    CURLcode code = curl_easy_send(h, data.data(), data.size(), &sent);
    if (code == CURLE_AGAIN) {
      Status waited = waitFor(true, timeout);
      if (waited.code() == StatusCode::kBusy) {
        return Status::ioError("the server took no data for " +
                               std::to_string(timeout.count() / 1000) + " s");
      }
      VELDIAG_RETURN_IF_ERROR(waited);
      continue;
    }
    if (code != CURLE_OK) {
      return Status::ioError(std::string("sending failed: ") + curl_easy_strerror(code));
    }
    data.remove_prefix(sent);
  }
  return Status::ok();
}

// Returns at most maxBytes, as soon as any data arrives. CURLE_OK with 0 bytes means the peer
// closed the connection. A wait that times out comes back as kBusy.
Result<std::string> RawConnection::receiveSome(std::size_t maxBytes,
                                               std::chrono::milliseconds timeout) {
  CURL* h = static_cast<CURL*>(m_handle);
  std::string buffer(maxBytes, '\0');
  while (true) {
    size_t got = 0;
    CURLcode code = curl_easy_recv(h, buffer.data(), buffer.size(), &got);
    if (code == CURLE_OK) {
      buffer.resize(got);
      return buffer;
    }
    if (code != CURLE_AGAIN) {
      return Status::ioError(std::string("receiving failed: ") + curl_easy_strerror(code));
    }
    VELDIAG_RETURN_IF_ERROR(waitFor(false, timeout));
  }
}

}  // namespace veldiag::platform
