/*
 * Tests the URL reading and the request builder of the upload. A table of URLs covers ports at and
 * beyond the range, missing pieces, repeated "?" and "://", and a colon inside the path. Fixing
 * the boundary lets one test compare a whole request byte for byte. Others check that
 * Content-Length equals the body at several sizes, that two fresh requests differ only in their
 * boundaries, and that generated boundaries draw on all 62 letters and digits.
 */
#include "upload/multipart_request.h"

#include <gtest/gtest.h>

#include <set>

namespace veldiag::upload {
namespace {

TEST(MultipartRequestTest, ParseUrl) {
  static const struct {
    const char* url;
    UrlParts expected;
  } kCases[] = {
      {"http://www.example.test/customerupload/phpupload.php",
       {"http", "www.example.test", 0, "/customerupload/phpupload.php", ""}},
      {"http://127.0.0.1:8080/customerupload/phpupload.php",
       {"http", "127.0.0.1", 8080, "/customerupload/phpupload.php", ""}},
      {"http://h:65535/p", {"http", "h", 65535, "/p", ""}},
      {"http://h:65536/p", {"http", "h", 0, "/p", ""}},
      {"http://h:80x/p", {"http", "h", 0, "/p", ""}},
      {"http://h:/p", {"http", "h", 0, "/p", ""}},
      {"http://h", {"http", "h", 0, "/", ""}},
      {"http://h:81", {"http", "h", 81, "/", ""}},
      {"h/a/b?x=1&y=2", {"", "h", 0, "/a/b", "x=1&y=2"}},
      {"http://h/a?b?c", {"http", "h", 0, "/a", "b?c"}},
      {"http://h/a/b:c", {"http", "h", 0, "/a/b:c", ""}},
      {"http://h/?", {"http", "h", 0, "/", ""}},
      {"http:///p", {"http", "", 0, "/p", ""}},
      {"ftp://a://b/c", {"ftp", "a", 0, "//b/c", ""}},
  };
  for (const auto& c : kCases) {
    // SCOPED_TRACE labels any failure with the URL of the case that caused it.
    SCOPED_TRACE(c.url);
    UrlParts p = parseUrl(c.url);
    EXPECT_EQ(p.scheme, c.expected.scheme);
    EXPECT_EQ(p.host, c.expected.host);
    EXPECT_EQ(p.port, c.expected.port);
    EXPECT_EQ(p.path, c.expected.path);
    EXPECT_EQ(p.query, c.expected.query);
  }
}

std::string wholeRequest(const MultipartRequest& r, const std::string& content) {
  return r.head + content + r.tail;
}

TEST(MultipartRequestTest, ExactBytes) {
  // The explicit length is needed because the content holds a NUL byte. It also holds CR LF, which
  // must pass through unescaped.
  const std::string content("PK\x03\x04\0\r\n\xff", 8);
  MultipartRequest r =
      buildMultipartRequest(parseUrl("http://web.test:8080/up/page.php"),
                            "Diagnostic_LeeAnn (a@b.c).zip", content.size(), std::string(32, 'Q'));
  const std::string b(32, 'Q');
  const std::string body = "--" + b +
                           "\r\nContent-Disposition: form-data; name=\"file\"; "
                           "filename=\"Diagnostic_LeeAnn (a@b.c).zip\"\r\n"
                           "Content-Type: application/octet-stream\r\n\r\n" +
                           content + "\r\n--" + b + "--";
  const std::string expected =
      "POST /up/page.php? HTTP/1.0\r\nHost: web.test\r\n"
      "Content-Type: multipart/form-data, boundary=" +
      b + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  EXPECT_EQ(wholeRequest(r, content), expected);
  EXPECT_EQ(r.contentLength, body.size());
}

TEST(MultipartRequestTest, ContentLengthIsTheBodyLength) {
  for (std::size_t size : {std::size_t(0), std::size_t(1), std::size_t(70000)}) {
    SCOPED_TRACE(size);
    const std::string content(size, 'z');
    MultipartRequest r = buildMultipartRequest(parseUrl("http://h/p?q=1"), "f.zip", size);
    const std::string request = wholeRequest(r, content);
    // The headers end at the first blank line. The content has no CR LF, so the first "\r\n\r\n"
    // found is the end of the request headers.
    const std::size_t bodyStart = request.find("\r\n\r\n") + 4;
    EXPECT_EQ(r.contentLength, request.size() - bodyStart);
    EXPECT_NE(
        request.find("Content-Length: " + std::to_string(request.size() - bodyStart) + "\r\n"),
        std::string::npos);
    // 36 is "--" plus 32 boundary characters plus "--", which shows the closing boundary is the
    // last bytes, with no line end after it.
    EXPECT_EQ(request.rfind("--" + r.boundary + "--"), request.size() - 36);
  }
}

TEST(MultipartRequestTest, TwoRequestsDifferOnlyInTheBoundary) {
  const UrlParts url = parseUrl("http://h/p");
  MultipartRequest first = buildMultipartRequest(url, "f.zip", 5);
  MultipartRequest second = buildMultipartRequest(url, "f.zip", 5);
  // This fails only if two independent 32-character draws happen to collide.
  ASSERT_NE(first.boundary, second.boundary);
  for (const std::string* b : {&first.boundary, &second.boundary}) {
    ASSERT_EQ(b->size(), 32u);
    for (char c : *b) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << *b;
  }
  // Each occurrence of a boundary is replaced by a fixed word, so the two requests can be compared
  // byte for byte.
  auto blank = [](std::string text, const std::string& boundary) {
    for (std::size_t at; (at = text.find(boundary)) != std::string::npos;) {
      text.replace(at, boundary.size(), "BOUNDARY");
    }
    return text;
  };
  EXPECT_EQ(blank(wholeRequest(first, "hello"), first.boundary),
            blank(wholeRequest(second, "hello"), second.boundary));
}

TEST(MultipartRequestTest, BoundariesUseTheWholeAlphabet) {
  std::set<char> seen;
  // 200 draws of 32 characters give 6400 picks. Finding 62 distinct characters shows that every
  // letter and digit can occur.
  for (int i = 0; i < 200; ++i) {
    for (char c : randomAlphanumeric(32)) seen.insert(c);
  }
  EXPECT_EQ(seen.size(), 62u);
}

}  // namespace
}  // namespace veldiag::upload
