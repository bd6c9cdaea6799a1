/*
 * Converts between UTF-8 text and host paths: through the win32 helpers on Windows, and elsewhere
 * by passing the bytes through unchanged.
 */
#include "platform/host_path.h"

#ifdef _WIN32
#include "platform/win32/win32_text.h"
#endif

namespace veldiag::platform {

std::filesystem::path hostPathOf(std::string_view utf8) {
#ifdef _WIN32
  return win32::pathOf(utf8);
#else
  return std::filesystem::path(std::string(utf8));
#endif
}

std::string hostPathText(const std::filesystem::path& path) {
#ifdef _WIN32
  return win32::pathText(path);
#else
  return path.string();
#endif
}

}  // namespace veldiag::platform
