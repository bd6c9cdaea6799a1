/*
 * Reads a shortcut's target through liblnk. shellLinkTarget first checks that the path names an
 * existing regular file. A LinkFile then owns the liblnk handle: open() sets it up, fixes the ANSI
 * code page to Windows 1252 and opens the file, and text() fetches one string through a pair of
 * liblnk size and value getters. The local path is asked for first, and the network path only when
 * the local one comes back empty. errorText turns each liblnk error into the reason in the message
 * and frees it.
 */
#include "platform/shelllink/shell_link.h"

#include <liblnk.h>

#include <system_error>
#include <vector>

#include "platform/posix/host.h"

namespace veldiag::platform {
namespace {

// Returns what, followed by liblnk's reason when there is one, and frees error in every case. With
// no error or an empty backtrace the result is what alone. Example: a first line "f: bad header."
// gives "what: bad header".
std::string errorText(liblnk_error_t* error, std::string_view what) {
  std::string text(what);
  if (error != nullptr) {
    // The backtrace's first line is the innermost failure, which says what was wrong with the
    // bytes: "function: what." is kept as "what".
    char buffer[2048] = {};
    if (liblnk_error_backtrace_sprint(error, buffer, sizeof buffer) > 0) {
      std::string_view line(buffer);
      // With no newline, find gives npos and substr keeps the whole text.
      line = line.substr(0, line.find('\n'));
      if (size_t colon = line.find(": "); colon != std::string_view::npos) {
        line.remove_prefix(colon + 2);
      }
      while (!line.empty() && (line.back() == '.' || line.back() == '\r')) line.remove_suffix(1);
      if (!line.empty()) text += ": " + std::string(line);
    }
    liblnk_error_free(&error);
  }
  return text;
}

// One open liblnk file, closed and freed on every exit.
class LinkFile {
 public:
  LinkFile() = default;
  // A failed open() leaves m_open false, so only the free runs. The handle made by initialize is
  // still released.
  ~LinkFile() {
    if (m_file == nullptr) return;
    if (m_open) liblnk_file_close(m_file, nullptr);
    liblnk_file_free(&m_file, nullptr);
  }
  LinkFile(const LinkFile&) = delete;
  LinkFile& operator=(const LinkFile&) = delete;

  // Call once, before text(). On a failure the handle stays set, and the destructor frees it.
  Status open(const std::filesystem::path& hostPath) {
    liblnk_error_t* error = nullptr;
    if (liblnk_file_initialize(&m_file, &error) != 1) {
      return Status::ioError(errorText(error, "cannot set up the shortcut reader"));
    }
    if (liblnk_file_set_ascii_codepage(m_file, LIBLNK_CODEPAGE_WINDOWS_1252, &error) != 1) {
      return Status::ioError(errorText(error, "cannot set the shortcut reader's code page"));
    }
    if (liblnk_file_open(m_file, hostPath.c_str(), LIBLNK_OPEN_READ, &error) != 1) {
      return Status::corruption(errorText(error, "not a readable shortcut"));
    }
    m_open = true;
    return Status::ok();
  }

  using SizeGetter = int (*)(liblnk_file_t*, size_t*, liblnk_error_t**);
  using TextGetter = int (*)(liblnk_file_t*, uint8_t*, size_t, liblnk_error_t**);

  // The string, or "" when the link does not hold it.
  Result<std::string> text(SizeGetter sizeOf, TextGetter get, std::string_view what) {
    liblnk_error_t* error = nullptr;
    size_t size = 0;
    // The getter's result is 1 when the link holds the string, 0 when it does not, and negative on
    // a read error.
    int has = sizeOf(m_file, &size, &error);
    if (has < 0)
      return Status::corruption(errorText(error, "cannot read the " + std::string(what)));
    if (has == 0 || size == 0) return std::string();
    std::vector<uint8_t> buffer(size);
    if (get(m_file, buffer.data(), buffer.size(), &error) != 1) {
      return Status::corruption(errorText(error, "cannot read the " + std::string(what)));
    }
    size_t length = 0;
    while (length < buffer.size() && buffer[length] != 0) ++length;
    return std::string(reinterpret_cast<const char*>(buffer.data()), length);
  }

 private:
  liblnk_file_t* m_file = nullptr;
  // Set only after liblnk_file_open succeeds, so that close is never called on a file that was not
  // opened.
  bool m_open = false;
};

}  // namespace

Result<std::string> shellLinkTarget(const std::filesystem::path& hostPath) {
  std::error_code ec;
  // status() follows symbolic links, so a link to a shortcut is judged by the file it points at.
  // An error of any kind is reported as not found.
  std::filesystem::file_status status = std::filesystem::status(hostPath, ec);
  if (ec || !std::filesystem::exists(status)) {
    return Status::notFound("no such shortcut: " + hostPath.string());
  }
  // A pipe or a device named *.lnk would block or never end; only files are read.
  if (!std::filesystem::is_regular_file(status)) {
    return Status::invalidArgument("not a file: " + hostPath.string());
  }
  LinkFile file;
  if (Status opened = file.open(hostPath); !opened.isOk()) return opened;
  Result<std::string> local = file.text(liblnk_file_get_utf8_local_path_size,
                                        liblnk_file_get_utf8_local_path, "local path");
  // A local read error is returned as it is. Only an empty local path falls through to the network
  // path.
  if (!local || !local->empty()) return local;
  return file.text(liblnk_file_get_utf8_network_path_size, liblnk_file_get_utf8_network_path,
                   "network path");
}

}  // namespace veldiag::platform
