// See win32_text.h.
#include "platform/win32/win32_text.h"

#include <windows.h>

#include <algorithm>
#include <string>

namespace veldiag::platform::win32 {

namespace {

// Paths from this length on get the prefix: CreateDirectoryW's limit is MAX_PATH less room for an
// 8.3 name, the lowest of the calls'.
constexpr size_t kLongPath = MAX_PATH - 12;

// substr clamps to the text's length, so a text shorter than the prefix compares unequal.
bool startsWith(std::wstring_view text, std::wstring_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

std::wstring wideOf(std::string_view utf8) {
  if (utf8.empty()) return {};
  // The first call only measures; a zero length means the conversion failed and gives an empty
  // string.
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
  std::wstring wide(size_t(length > 0 ? length : 0), L'\0');
  if (length > 0) {
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), wide.data(), length);
  }
  return wide;
}

std::string utf8Of(std::wstring_view wide) {
  if (wide.empty()) return {};
  // The same two-pass measure-then-fill as wideOf, in the other direction.
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string utf8(size_t(length > 0 ? length : 0), '\0');
  if (length > 0) {
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), utf8.data(), length, nullptr,
                        nullptr);
  }
  return utf8;
}

std::string pathText(const std::filesystem::path& path) {
  return utf8Of(std::wstring_view(path.native()));
}

std::filesystem::path pathOf(std::string_view utf8) { return std::filesystem::path(wideOf(utf8)); }

std::wstring callPath(const std::filesystem::path& path) {
  const std::wstring& given = path.native();
  if (given.empty() || startsWith(given, L"\\\\?\\") || startsWith(given, L"\\\\.\\")) {
    return given;
  }
  // GetFullPathNameW returns the size needed, terminator included, when the buffer is too small,
  // and otherwise the length written without it; a 320-character result from a 301-character
  // buffer returns 321, is retried with 321 and returns 320.
  std::wstring full(std::max<size_t>(given.size() + 1, MAX_PATH), L'\0');
  for (;;) {
    const DWORD length = GetFullPathNameW(given.c_str(), DWORD(full.size()), full.data(), nullptr);
    if (length == 0) return given;  // the call that uses it reports what is wrong with it
    if (length < full.size()) {
      full.resize(length);
      break;
    }
    full.resize(length);
  }
  // With kLongPath at 248, a 247-character path goes out unprefixed while a 248-character one gets
  // the prefix.
  if (full.size() < kLongPath || startsWith(full, L"\\\\?\\") || startsWith(full, L"\\\\.\\")) {
    return full;
  }
  // "\\server\share\x" becomes "\\?\UNC\server\share\x", dropping the two leading backslashes.
  if (startsWith(full, L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

std::wstring withoutPrefix(std::wstring_view path) {
  if (startsWith(path, L"\\\\?\\UNC\\")) return L"\\\\" + std::wstring(path.substr(8));
  // "\\?\UNC\" is 8 characters long; in "\\?\C:\x" index 5 holds the colon, while
  // "\\?\Volume{...}" fails this check and is returned unchanged.
  if (startsWith(path, L"\\\\?\\") && path.size() >= 6 && path[5] == L':') {
    return std::wstring(path.substr(4));
  }
  return std::wstring(path);
}

std::string systemMessage(unsigned long code) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  // The system allocates the buffer, which LocalFree releases, and length excludes the terminator.
  std::wstring text(buffer != nullptr ? std::wstring_view(buffer, length) : std::wstring_view());
  if (buffer != nullptr) LocalFree(buffer);
  // Trims a text such as "Access is denied.\r\n" to "Access is denied".
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ' ||
                           text.back() == L'.')) {
    text.pop_back();
  }
  // When there is no system text, code 5 would give "error 5".
  if (text.empty()) return "error " + std::to_string(code);
  return utf8Of(std::wstring_view(text));
}

bool isNotFoundCode(unsigned long code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_NO_MORE_FILES:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
      return true;
    default:
      return false;
  }
}

// Not-found codes are tested first, then the denied set, and everything else becomes kIoError.
Status statusOf(unsigned long code, std::string_view what) {
  std::string message(what);
  message += ": ";
  message += systemMessage(code);
  if (isNotFoundCode(code)) return Status::notFound(std::move(message));
  // The C runtime's EACCES codes: a denied or shared-out file, a lock, a write-protected or
  // locked medium.
  const bool denied = (code >= ERROR_WRITE_PROTECT && code <= ERROR_SHARING_BUFFER_EXCEEDED) ||
                      code == ERROR_ACCESS_DENIED || code == ERROR_CURRENT_DIRECTORY ||
                      code == ERROR_NETWORK_ACCESS_DENIED || code == ERROR_CANNOT_MAKE ||
                      code == ERROR_FAIL_I24 || code == ERROR_DRIVE_LOCKED ||
                      code == ERROR_SEEK_ON_DEVICE || code == ERROR_NOT_LOCKED ||
                      code == ERROR_LOCK_FAILED || code == ERROR_PRIVILEGE_NOT_HELD;
  // The range from ERROR_WRITE_PROTECT to ERROR_SHARING_BUFFER_EXCEEDED takes in
  // ERROR_SHARING_VIOLATION and ERROR_LOCK_VIOLATION.
  if (denied) return Status::accessDenied(std::move(message));
  return Status::ioError(std::move(message));
}

// GetLastError is read here, so this must follow the failing call before any other call that can
// change the thread's last error.
Status lastError(std::string_view what) { return statusOf(GetLastError(), what); }

}  // namespace veldiag::platform::win32
