/*
 * Sends one file as a multipart POST over a raw connection and judges the server's reply.
 * httpUploadFile parses the URL and opens the file to learn its size. It builds the head and tail
 * with that size already in Content-Length, connects, and sends the head. It then streams the file
 * in reads at increasing offsets, sends the tail, and hands the connection to readAnswer.
 * readAnswer collects bytes until a line end, the length cap or the deadline, then checks the
 * first line's status code. isInvalidHost lets callers recognise the no-host refusal.
 */
#include "upload/http_upload.h"

#include "upload/multipart_request.h"

namespace veldiag::upload {

namespace {

constexpr std::size_t kChunkSize = 256 * 1024;
// A status line longer than this is not HTTP.
constexpr std::size_t kMaxStatusLine = 8192;

// Waits for the answer's first line; ok for 2xx.
Status readAnswer(platform::RawConnection& connection, std::chrono::milliseconds limit) {
  using Clock = std::chrono::steady_clock;
  // There is one deadline for the whole wait, and each receive gets only the time left, so many
  // small pieces cannot stretch the wait past limit.
  const auto deadline = Clock::now() + limit;
  std::string received;
  while (received.find('\n') == std::string::npos && received.size() < kMaxStatusLine) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) break;
    Result<std::string> piece = connection.receiveSome(4096, left);
    if (!piece.isOk()) {
      // kBusy ends the wait like the deadline does: what was received so far is judged as it
      // stands.
      if (piece.status().code() == StatusCode::kBusy) break;
      return piece.status();
    }
    if (piece->empty()) {
      // An empty piece means the connection closed. With nothing received this is an error; after
      // some bytes, the partial answer is judged.
      if (received.empty()) return Status::ioError("the server closed the connection unanswered");
      break;
    }
    received += *piece;
  }
  if (received.empty()) {
    return Status::ioError("the server took the file but gave no answer within " +
                           std::to_string(limit.count() / 1000) + " s");
  }
  // When no line end arrived (the cap or the deadline was reached), find gives npos and the whole
  // received text is taken as the line.
  std::string line = received.substr(0, received.find('\n'));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  // "HTTP/1.x NNN reason"
  const std::size_t blank = line.find(' ');
  // The line needs the "HTTP/" prefix, a space, and three characters after the space. "HTTP/1.0
  // 200 OK" yields code "200", while "HTTP/1.0 20" (length 11, below 8+4) is rejected as not HTTP.
  const bool isHttp =
      line.rfind("HTTP/", 0) == 0 && blank != std::string::npos && line.size() >= blank + 4;
  if (!isHttp) return Status::ioError("the server's answer is not HTTP: " + line.substr(0, 80));
  const std::string code = line.substr(blank + 1, 3);
  // Only the first digit is checked, so any 2xx code, such as 204, counts as delivered.
  if (code[0] != '2') return Status::ioError("the server refused the upload: " + line);
  return Status::ok();
}

}  // namespace

bool isInvalidHost(const Status& status) {
  return status.code() == StatusCode::kInvalidArgument && status.message() == kInvalidHostText;
}

Status httpUploadFile(platform::Env& env, std::string_view url, const std::filesystem::path& file,
                      std::string_view fileName, const HttpLimits& limits,
                      const platform::TransferProgress& progress) {
  const UrlParts parts = parseUrl(url);
  // The check happens before the file is opened or any connection is made, so a URL without a host
  // touches neither.
  if (parts.host.empty()) return Status::invalidArgument(kInvalidHostText);

  Result<platform::FileToSend> in = platform::openFileToSend(env, file);
  if (!in) return in.status();
  const std::uint64_t size = in->size;

  const MultipartRequest request = buildMultipartRequest(parts, fileName, size);
  Result<platform::RawConnection> connection =
      platform::RawConnection::open(parts.host, parts.port != 0 ? parts.port : 80, limits.connect);
  if (!connection.isOk()) return connection.status();

  VELDIAG_RETURN_IF_ERROR(connection->sendAll(request.head, limits.send));
  std::string buffer(kChunkSize, '\0');
  std::uint64_t sent = 0;
  while (sent < size) {
    // A 600 KiB file is read as 256, 256 and then 88 KiB.
    const std::size_t want = std::size_t(std::min<std::uint64_t>(kChunkSize, size - sent));
    const Result<std::size_t> read = in->file.readAt(sent, buffer.data(), want);
    // A failed read is treated like reading 0 bytes.
    const std::size_t got = read.valueOr(0);
    if (got == 0) {
      // The length is already announced: a file that shrank or cannot be read ends the upload.
      return Status::ioError("cannot read " + file.string() + " after " + std::to_string(sent) +
                             " of " + std::to_string(size) + " bytes");
    }
    VELDIAG_RETURN_IF_ERROR(connection->sendAll(std::string_view(buffer.data(), got), limits.send));
    sent += got;
    if (progress) progress(sent, size);
  }
  VELDIAG_RETURN_IF_ERROR(connection->sendAll(request.tail, limits.send));
  return readAnswer(*connection, limits.answer);
}

}  // namespace veldiag::upload
