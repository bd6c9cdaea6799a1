// For tests and benchmarks only: real FTP and web servers on loopback, each on a free port, each
// started as a child process and stopped (with everything it started) when the value goes away.
//  - FtpServer: Debian's python3-pyftpdlib; one account whose home folder holds
//    public_html/customerupload/. readOnly refuses every store (a refused PUT). A path's bytes
//    are stored as the client sent them, also when they are not UTF-8.
//  - WebServer: PHP's built-in server (php-cli) over a document root holding our own
//    customerupload/phpupload.php (keeps $_FILES['file'] and records what PHP parsed) and
//    customerupload/notify.php (records the query as received and its decoded values); status
//    sets the upload page's answer.
//  - SilentServer: takes connections and reads what comes, never answering.
// A server that cannot start is a test failure (port 0).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/posix/child_process.h"

namespace veldiag::upload::testing {

class FtpServer {
 public:
  FtpServer(const std::filesystem::path& home, const std::string& user, const std::string& password,
            bool readOnly = false);
  int port() const { return m_port; }
  std::string host() const { return "127.0.0.1:" + std::to_string(m_port); }
  // The file stored in the upload folder under name.
  std::filesystem::path uploaded(const std::string& name) const;
  // The names in the upload folder, each as its bytes on disk, sorted.
  std::vector<std::string> uploadedNames() const;

 private:
  std::filesystem::path m_home;
  platform::ChildProcess m_child;
  int m_port = 0;
};

class WebServer {
 public:
  // Serves root/web; records go to root/received.
  explicit WebServer(const std::filesystem::path& root, int uploadStatus = 200);
  int port() const { return m_port; }
  std::string host() const { return "127.0.0.1:" + std::to_string(m_port); }
  // What phpupload.php saw (JSON: method, uri, host, content_type, name, name_hex, size, error),
  // "" when it was not called; the file it kept. name has bytes that are not UTF-8 as U+FFFD;
  // name_hex is the name's bytes in hexadecimal.
  std::string uploadRecord() const;
  std::filesystem::path uploadedFile() const;
  // What notify.php saw (JSON: query, the query string as received; hex, an object of the
  // decoded values, each value's bytes in hexadecimal), "" when it was not called.
  std::string notifyRecord() const;

 private:
  std::filesystem::path m_root;
  platform::ChildProcess m_child;
  int m_port = 0;
};

class SilentServer {
 public:
  SilentServer();
  int port() const { return m_port; }
  std::string host() const { return "127.0.0.1:" + std::to_string(m_port); }

 private:
  platform::ChildProcess m_child;
  int m_port = 0;
};

// A loopback port nothing listens on (bound once and released).
int closedPort();

}  // namespace veldiag::upload::testing
