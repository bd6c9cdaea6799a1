/*
 * Keeps the selected INI section and file in AccessState and answers each key read by opening the
 * file afresh. The read stops at kMaxIniFileBytes, and the text is parsed with IniText. SetIniFile
 * must run first; until then the reads return 0 or "" without touching the disk. ReadIni makes
 * both calls in one.
 */
#include "fileaccess/ini_file.h"

#include <algorithm>
#include <optional>

#include "base/ini_text.h"
#include "base/text.h"
#include "fileaccess/access_state.h"
#include "fileaccess/folder_access.h"
#include "platform/env.h"

namespace veldiag::fileaccess {

namespace {

// INI files are small; a larger file is read only this far, which keeps a damaged or wrong file
// from exhausting memory.
constexpr size_t kMaxIniFileBytes = 16 * 1024 * 1024;

// nullopt when the file cannot be opened; otherwise whatever IniText finds for the key in the
// selected section.
std::optional<std::string> readSelectedValue(const AccessState& state, std::string_view key) {
  auto file = state.env->openFile(state.iniFileName, platform::OpenMode::kRead);
  if (!file) return std::nullopt;
  std::string bytes;
  char buffer[64 * 1024];
  // The size check runs before each read, so the text can pass the cap by less than one 64 KiB
  // buffer. A read error or end of file ends the loop early.
  while (bytes.size() < kMaxIniFileBytes) {
    auto n = file->read(buffer, sizeof buffer);
    if (!n || *n == 0) break;
    bytes.append(buffer, *n);
  }
  return IniText::parse(bytes).find(state.iniSection, key);
}

}  // namespace

void SetIniFile(AccessState& state, std::string_view section, std::string_view file) {
  (void)TestFolderAccess(state, file, true);  // the reads go ahead whatever the test found
  state.iniSection = std::string(trimBlanks(section));
  state.iniFileName = std::string(trimBlanks(file));
  state.iniReady = true;
}

int16_t GetIniInt(const AccessState& state, std::string_view key, int16_t defaultValue) {
  // Before any selection the result is 0, not defaultValue.
  if (!state.iniReady) return 0;
  auto value = readSelectedValue(state, key);
  if (!value) return defaultValue;
  auto number = leadingInteger(*value);
  if (!number) return defaultValue;
  // Out-of-range numbers are clamped: 70000 reads as 32767 and -40000 as -32768.
  return int16_t(std::clamp<long long>(*number, -32768, 32767));
}

std::string GetIniString(const AccessState& state, std::string_view key,
                         std::string_view defaultValue) {
  if (!state.iniReady) return "";
  auto value = readSelectedValue(state, key);
  // Only the default loses its trailing blanks; a found value is returned as read.
  std::string result = value ? *value : std::string(trimRightBlanks(defaultValue));
  // The text is cut at its first NUL, as a C string buffer would be.
  size_t nul = result.find('\0');
  if (nul != std::string::npos) result.resize(nul);
  // At most 254 characters, the 255-byte buffer less its NUL.
  if (result.size() > kMaxIniValueLength) result.resize(kMaxIniValueLength);
  return result;
}

std::string ReadIni(AccessState& state, std::string_view file, std::string_view section,
                    std::string_view key) {
  SetIniFile(state, section, file);
  return GetIniString(state, key, "");
}

}  // namespace veldiag::fileaccess
