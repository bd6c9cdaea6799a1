// Text at the Win32 calls. Everything inside the program is UTF-8 std::string; Win32's wide calls
// take and give UTF-16, and host paths are std::filesystem::path, whose native form on Windows is
// that UTF-16. The conversions go through here and never through the path's own narrow
// constructor, which this toolchain's library reads as Latin-1 rather than UTF-8.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/status.h"

namespace veldiag::platform::win32 {

// UTF-8 -> UTF-16; invalid sequences become U+FFFD.
std::wstring wideOf(std::string_view utf8);
// UTF-16 -> UTF-8; unpaired surrogates become U+FFFD.
std::string utf8Of(std::wstring_view wide);
// A host path as UTF-8 text.
std::string pathText(const std::filesystem::path& path);
// A host path from UTF-8 text.
std::filesystem::path pathOf(std::string_view utf8);

// The text a Win32 call is given for a host path: made absolute (GetFullPathNameW), and where it
// is longer than the classic limit, written with the "\\?\" ("\\?\UNC\") prefix that lifts it.
// Device paths ("\\.\...") and prefixed ones are passed as they are.
std::wstring callPath(const std::filesystem::path& path);
// A path as Windows shows it: without a "\\?\" or "\\?\UNC\" prefix (a prefixed path a drive or
// share cannot show, "\\?\Volume{...}\", stays as it is).
std::wstring withoutPrefix(std::wstring_view path);

// The system's text for an error code (FormatMessageW), without the final full stop and line
// end, as strerror words it; "error <code>" when the system has none.
std::string systemMessage(unsigned long code);

// A failed Win32 call as a Status whose message is "<what>: <the system's text>". The codes the C
// runtime turns into ENOENT give kNotFound, those it turns into EACCES (a denied or shared-out
// file, a lock, a write-protected medium) and a missing privilege give kAccessDenied, anything
// else kIoError.
Status statusOf(unsigned long code, std::string_view what);
// statusOf(GetLastError(), what).
Status lastError(std::string_view what);
// Whether code is one of those statusOf reports as kNotFound.
bool isNotFoundCode(unsigned long code);

}  // namespace veldiag::platform::win32
