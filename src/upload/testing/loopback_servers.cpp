/*
 * Starts throwaway FTP and web servers on loopback for tests, each as a Python child process
 * running an embedded script. startScript is the shared launcher: it runs the script, waits for
 * the first output line "ready PORT" and hands that port to the owning object, with 0 meaning the
 * start failed. The web server's PHP pages are written into its document root before PHP starts.
 * Their JSON records under root/received are read back afterwards through readIfPresent. Each
 * server's child process is kept in its object for as long as the object lives.
 */
#include "upload/testing/loopback_servers.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "platform/testing/test_folder.h"

namespace veldiag::upload::testing {

namespace {

// Debian's interpreter, which has python3-pyftpdlib (not a virtual environment's).
constexpr const char* kPython = "/usr/bin/python3";

// Each server script prints "ready PORT" once it listens and ends, with what it started, when
// its standard input closes.
constexpr const char* kFtpScript = R"PY(
import sys, threading, os, logging
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer
logging.disable(logging.CRITICAL)
home, user, password, perm = sys.argv[1:5]
auth = DummyAuthorizer()
auth.add_user(user, password, home, perm=perm)
class Handler(FTPHandler):
    # Path bytes that are not UTF-8 (a client's own code page) reach the disk unchanged.
    unicode_errors = "surrogateescape"
Handler.authorizer = auth
Handler.passive_ports = None
server = FTPServer(("127.0.0.1", 0), Handler)
port = server.socket.getsockname()[1]
threading.Thread(target=server.serve_forever, daemon=True).start()
print("ready", port, flush=True)
sys.stdin.read()
os._exit(0)
)PY";

// The script binds port 0 to learn a free port, releases it and passes it to php -S; it then makes
// up to 200 connection attempts before announcing ready. The raised size and memory limits let a
// 100 MB upload through.
constexpr const char* kWebScript = R"PY(
import sys, socket, subprocess, time, os
root = sys.argv[1]
s = socket.socket(); s.bind(("127.0.0.1", 0)); port = s.getsockname()[1]; s.close()
php = subprocess.Popen(["php", "-d", "upload_max_filesize=512M", "-d", "post_max_size=512M",
                        "-d", "memory_limit=256M", "-S", "127.0.0.1:%d" % port,
                        "-t", os.path.join(root, "web")],
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
for _ in range(200):
    try:
        socket.create_connection(("127.0.0.1", port), timeout=0.2).close(); break
    except OSError:
        time.sleep(0.05)
print("ready", port, flush=True)
sys.stdin.read()
php.terminate(); php.wait()
)PY";

// Each accepted socket is kept in held so it is never closed, and a thread reads and drops its
// bytes until the peer closes; nothing is written back, so a waiting client ends only by its own
// time limit.
constexpr const char* kSilentScript = R"PY(
import sys, socket, threading, os
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", 0)); s.listen(8)
def serve():
    held = []
    while True:
        c, _ = s.accept(); held.append(c)
        threading.Thread(target=lambda c=c: [None for _ in iter(lambda: c.recv(65536), b"")],
                         daemon=True).start()
threading.Thread(target=serve, daemon=True).start()
print("ready", s.getsockname()[1], flush=True)
sys.stdin.read()
os._exit(0)
)PY";

// STATUS is a placeholder that the WebServer constructor replaces with the answer code. The file
// is moved only when PHP reports upload error 0, but the record is written either way, and
// name_hex keeps the exact bytes that the JSON encoding may replace.
constexpr const char* kUploadPage = R"PHP(<?php
$dir = __DIR__ . '/../../received';
$f = $_FILES['file'] ?? null;
$record = [
  'method' => $_SERVER['REQUEST_METHOD'],
  'uri' => $_SERVER['REQUEST_URI'],
  'host' => $_SERVER['HTTP_HOST'] ?? '',
  'content_type' => $_SERVER['CONTENT_TYPE'] ?? '',
  'name' => $f ? $f['name'] : null,
  'name_hex' => $f ? bin2hex($f['name']) : null,
  'size' => $f ? $f['size'] : null,
  'error' => $f ? $f['error'] : null,
];
if ($f && $f['error'] === 0) move_uploaded_file($f['tmp_name'], "$dir/uploaded.bin");
file_put_contents("$dir/upload.json",
                  json_encode($record, JSON_UNESCAPED_UNICODE | JSON_INVALID_UTF8_SUBSTITUTE));
http_response_code(STATUS);
echo "stored\n";
)PHP";

constexpr const char* kNotifyPage = R"PHP(<?php
$dir = __DIR__ . '/../../received';
$record = ['query' => $_SERVER['QUERY_STRING'] ?? '', 'hex' => array_map('bin2hex', $_GET)];
file_put_contents("$dir/notify.json",
                  json_encode($record, JSON_UNESCAPED_UNICODE | JSON_INVALID_UTF8_SUBSTITUTE));
echo "thanks\n";
)PHP";

// Returns 0 both when the child cannot be spawned and when its first line does not start with
// "ready "; for "ready 40213" the port is std::stoi of "40213".
int startScript(platform::ChildProcess& child, const char* script,
                const std::vector<std::string>& args) {
  std::vector<std::string> all{"-c", script};
  all.insert(all.end(), args.begin(), args.end());
  Result<platform::ChildProcess> started = platform::ChildProcess::spawn(kPython, all);
  if (!started.isOk()) return 0;
  child = std::move(started).value();
  std::string line = child.readLine();
  if (line.rfind("ready ", 0) != 0) return 0;
  return std::stoi(line.substr(6));
}

std::string readIfPresent(const std::filesystem::path& path) {
  if (!std::filesystem::exists(path)) return "";
  return platform::testing::readBytes(path);
}

}  // namespace

FtpServer::FtpServer(const std::filesystem::path& home, const std::string& user,
                     const std::string& password, bool readOnly)
    : m_home(home) {
  // The upload folder must exist before the server starts, because the account's home is home
  // itself and the client stores under /public_html/customerupload/; "elr" allows changing folder,
  // listing and reading but not storing.
  std::filesystem::create_directories(home / "public_html" / "customerupload");
  m_port =
      startScript(m_child, kFtpScript, {home.string(), user, password, readOnly ? "elr" : "elrw"});
}

std::filesystem::path FtpServer::uploaded(const std::string& name) const {
  return m_home / "public_html" / "customerupload" / name;
}

std::vector<std::string> FtpServer::uploadedNames() const {
  std::vector<std::string> names;
  for (const auto& entry :
       std::filesystem::directory_iterator(m_home / "public_html" / "customerupload")) {
    // native() gives the name's bytes as stored on disk, so names that are not UTF-8 compare byte
    // for byte; sorting makes the result independent of listing order.
    names.push_back(entry.path().filename().native());
  }
  std::sort(names.begin(), names.end());
  return names;
}

WebServer::WebServer(const std::filesystem::path& root, int uploadStatus) : m_root(root) {
  std::filesystem::create_directories(root / "web" / "customerupload");
  std::filesystem::create_directories(root / "received");
  std::string page = kUploadPage;
  // 6 is the length of "STATUS"; an uploadStatus of 500 makes the page call
  // http_response_code(500).
  page.replace(page.find("STATUS"), 6, std::to_string(uploadStatus));
  platform::testing::writeBytes(root / "web" / "customerupload" / "phpupload.php", page);
  platform::testing::writeBytes(root / "web" / "customerupload" / "notify.php", kNotifyPage);
  m_port = startScript(m_child, kWebScript, {root.string()});
}

std::string WebServer::uploadRecord() const {
  return readIfPresent(m_root / "received/upload.json");
}
std::filesystem::path WebServer::uploadedFile() const { return m_root / "received/uploaded.bin"; }
std::string WebServer::notifyRecord() const {
  return readIfPresent(m_root / "received/notify.json");
}

SilentServer::SilentServer() { m_port = startScript(m_child, kSilentScript, {}); }

int closedPort() {
  platform::ChildProcess child;
  constexpr const char* kScript = R"PY(
import socket
s = socket.socket(); s.bind(("127.0.0.1", 0)); print("ready", s.getsockname()[1], flush=True)
s.close()
)PY";
  // The script prints the port and then closes its socket, so the returned port had a listener
  // only for that moment.
  return startScript(child, kScript, {});
}

}  // namespace veldiag::upload::testing
