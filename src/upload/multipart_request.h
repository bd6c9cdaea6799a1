// The HTTP/1.0 multipart form request that carries one file to the vendor's upload page, and
// the URL reading it is addressed by. The request is made of the head (request line, headers,
// the part's own header lines), the file's bytes unchanged, and the tail; the head and tail are
// built here and the file is streamed between them by the caller, so a large file never has to
// be held in memory. The bytes on the wire:
//
//   POST <path>?<query> HTTP/1.0\r\n            (the "?" always, also with an empty query)
//   Host: <host>\r\n                              (never the port)
//   Content-Type: multipart/form-data, boundary=<B>\r\n
//   Content-Length: <body length in decimal>\r\n
//   \r\n
//   --<B>\r\n                                     (the body starts here)
//   Content-Disposition: form-data; name="file"; filename="<file name>"\r\n
//                                                 (the name's bytes as given, no escaping)
//   Content-Type: application/octet-stream\r\n
//   \r\n
//   <the file's bytes>\r\n
//   --<B>--                                       (no line end after it)
//
// B is 32 ASCII letters and digits, drawn afresh for every request.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace veldiag::upload {

struct UrlParts {
  std::string scheme;
  std::string host;
  int port = 0;  // 0 when the URL gives none
  std::string path;
  std::string query;
};

// Reads a URL the simple way the upload page is named (no user, no IPv6 literal):
//  - "scheme://" is taken off when present (at its first occurrence);
//  - no "/" after it: the rest is the host, path "/"; a ":" before it ends the host, and the
//    digits after it are the port;
//  - a ":" before the first "/": the host ends there, and the text up to the "/" is the port
//    when it is a number from 0 to 65535 (else the port stays 0);
//  - else the host is everything before the first "/";
//  - from the first "/" on: the path up to the first "?", the query after it.
UrlParts parseUrl(std::string_view url);

// length characters, each an ASCII letter or digit, from a generator seeded afresh.
std::string randomAlphanumeric(std::size_t length);

struct MultipartRequest {
  std::string boundary;
  std::string head;  // request line and headers, then the body up to the file's bytes
  std::string tail;  // CR LF, "--" boundary "--"
  std::uint64_t contentLength = 0;
};

// The request for a file of fileSize bytes sent under fileName, with a fresh boundary.
MultipartRequest buildMultipartRequest(const UrlParts& url, std::string_view fileName,
                                       std::uint64_t fileSize);
// The same with the given boundary.
MultipartRequest buildMultipartRequest(const UrlParts& url, std::string_view fileName,
                                       std::uint64_t fileSize, std::string boundary);

inline constexpr std::size_t kBoundaryLength = 32;

}  // namespace veldiag::upload
