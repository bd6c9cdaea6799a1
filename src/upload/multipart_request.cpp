/*
 * Builds the byte strings of a multipart form upload and parses the address it is sent to.
 * parseUrl splits a URL at its first "://", then at the first ":" and "/", then at the first "?",
 * and uses portOf to accept only numeric ports in range. buildMultipartRequest writes the body's
 * opening lines first, so their length plus the file size and the tail gives Content-Length before
 * the head is assembled. The three-argument form draws its boundary with randomAlphanumeric, while
 * the four-argument form takes a given one so that tests can fix every byte.
 */
#include "upload/multipart_request.h"

#include <random>

namespace veldiag::upload {

namespace {

constexpr std::string_view kLineEnd = "\r\n";

bool isDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The port text when it is a number a port can hold, else 0.
int portOf(std::string_view text) {
  // Texts longer than five digits are refused before summing, so the int cannot overflow. "65536"
  // passes the length test but fails the range, "080" gives 80, and empty gives 0.
  if (!isDigits(text) || text.size() > 5) return 0;
  int port = 0;
  for (char c : text) port = port * 10 + (c - '0');
  return port <= 65535 ? port : 0;
}

}  // namespace

UrlParts parseUrl(std::string_view url) {
  UrlParts parts;
  std::string_view s = url;
  if (std::size_t p = s.find("://"); p != std::string_view::npos) {
    parts.scheme = std::string(s.substr(0, p));
    s.remove_prefix(p + 3);
  }
  // Both positions are searched in the text left after the scheme. A colon after the first slash
  // belongs to the path, as in "h/a/b:c".
  const std::size_t colon = s.find(':');
  const std::size_t slash = s.find('/');
  if (slash == std::string_view::npos) {
    // When there is no colon, substr(0, npos) takes the whole rest as the host.
    parts.host = std::string(s.substr(0, colon));
    if (colon != std::string_view::npos) parts.port = portOf(s.substr(colon + 1));
    parts.path.push_back('/');
    return parts;
  }
  if (colon == std::string_view::npos || colon > slash) {
    parts.host = std::string(s.substr(0, slash));
  } else {
    parts.host = std::string(s.substr(0, colon));
    // The port text lies strictly between the colon and the slash. For "h:/p" it is empty, so the
    // port stays 0.
    parts.port = portOf(s.substr(colon + 1, slash - colon - 1));
  }
  // The path keeps its leading slash, and only the first "?" splits it, so "/a?b?c" gives the
  // query "b?c".
  s.remove_prefix(slash);
  if (std::size_t q = s.find('?'); q != std::string_view::npos) {
    parts.path = std::string(s.substr(0, q));
    parts.query = std::string(s.substr(q + 1));
  } else {
    parts.path = std::string(s);
  }
  return parts;
}

std::string randomAlphanumeric(std::size_t length) {
  static constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  // Each call seeds a new generator, so calls do not continue one shared sequence.
  std::random_device seed;
  std::mt19937 generator(seed());
  // The inclusive range 0 to 61 reaches every one of the 62 characters.
  std::uniform_int_distribution<std::size_t> pick(0, kAlphabet.size() - 1);
  std::string text;
  text.reserve(length);
  while (text.size() < length) text += kAlphabet[pick(generator)];
  return text;
}

MultipartRequest buildMultipartRequest(const UrlParts& url, std::string_view fileName,
                                       std::uint64_t fileSize) {
  return buildMultipartRequest(url, fileName, fileSize, randomAlphanumeric(kBoundaryLength));
}

MultipartRequest buildMultipartRequest(const UrlParts& url, std::string_view fileName,
                                       std::uint64_t fileSize, std::string boundary) {
  MultipartRequest request;
  request.boundary = std::move(boundary);
  std::string bodyHead;
  for (std::string_view piece :
       {std::string_view("--"), std::string_view(request.boundary), kLineEnd,
        std::string_view("Content-Disposition: form-data; name=\"file\"; filename=\""), fileName,
        std::string_view("\""), kLineEnd,
        std::string_view("Content-Type: application/octet-stream"), kLineEnd, kLineEnd}) {
    bodyHead.append(piece);
  }
  // The tail starts with CR LF, which ends the file's bytes. With a 32-character boundary the tail
  // is 2+2+32+2 = 38 bytes.
  request.tail.append(kLineEnd).append("--").append(request.boundary).append("--");
  // Content-Length counts the body only: the part's header lines, the file and the tail, never the
  // request line or headers.
  request.contentLength = bodyHead.size() + fileSize + request.tail.size();
  const std::string length = std::to_string(request.contentLength);
  // The "?" is written even when the query is empty, and the Host line carries no port.
  for (std::string_view piece :
       {std::string_view("POST "), std::string_view(url.path), std::string_view("?"),
        std::string_view(url.query), std::string_view(" HTTP/1.0"), kLineEnd,
        std::string_view("Host: "), std::string_view(url.host), kLineEnd,
        std::string_view("Content-Type: multipart/form-data, boundary="),
        std::string_view(request.boundary), kLineEnd, std::string_view("Content-Length: "),
        std::string_view(length), kLineEnd, kLineEnd, std::string_view(bodyHead)}) {
    request.head.append(piece);
  }
  return request;
}

}  // namespace veldiag::upload
