// Reading the product's INI files the way the product read them through the platform's
// private-profile functions: select a section and file once, then read keys from it. The reading
// rules (case, first match, trimming, quotes, damaged files) are in platform/ini_text.h; this unit
// adds the caller-side rules: a string read is cut to 254 characters (the 255-byte buffer and its
// NUL), an integer read takes the value's leading number and falls back to the default, and reads
// before any selection give 0 or "". The file is read anew at each call, so a file changed on disk
// is seen at once, and a missing or unreadable file reads like an empty one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "fileaccess/access_state.h"

namespace veldiag::fileaccess {

// The longest value a string read returns.
inline constexpr size_t kMaxIniValueLength = 254;

// Runs TestFolderAccess(file, true), then selects section and file (both trimmed of blanks).
void SetIniFile(AccessState& state, std::string_view section, std::string_view file);

// The key's leading whole number, or defaultValue when the key is missing or its value does not
// start with a number; 0 before SetIniFile. Numbers beyond the 16-bit range are clamped to it.
int16_t GetIniInt(const AccessState& state, std::string_view key, int16_t defaultValue);

// The key's value, or defaultValue (without its trailing blanks) when the key is missing; cut to
// kMaxIniValueLength characters; "" before SetIniFile.
std::string GetIniString(const AccessState& state, std::string_view key,
                         std::string_view defaultValue);

// SetIniFile(section, file), then GetIniString(key, "").
std::string ReadIni(AccessState& state, std::string_view file, std::string_view section,
                    std::string_view key);

}  // namespace veldiag::fileaccess
