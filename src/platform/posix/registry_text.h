// The registry of a Wine prefix as its text files hold it (system.reg, user.reg): a first line
// "WINE REGISTRY Version 2", then keys as section lines "[Software\\Vendor\\Key] <time>" (each
// backslash of the path doubled), each followed by its values:
//   "Name"="text"          a string (escapes \\ \" \n \r \t \0, \xHHHH, octal \ooo)
//   @="text"               the key's default value (name "")
//   "Name"=dword:0000000a  a 32-bit number in hex
//   "Name"=str(2):"text"   a string of another type (2 = expandable)
//   "Name"=hex:01,02,..    bytes (hex(N): for other types); a line ending in "\" continues
// Lines starting with ";" or "#" are comments or options; of the options only "#arch=win64" (a
// 64-bit prefix, whose 32-bit programs see Software\Wow6432Node) counts.
// Key and value names compare without regard to case, as the registry does. Nothing is written;
// any text gives a registry or a Status. The Linux build's Env reads a prefix's registry with it
// (PosixEnv::registryValue).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace veldiag::platform {

class Env;

class RegistryText {
 public:
  // kUnsupported when the first line is not the registry header. Damaged lines are skipped, as
  // the registry's own loader skips them, and the rest is kept.
  static Result<RegistryText> parse(std::string_view text);
  // Also kNotFound / kAccessDenied / kIoError from reading the file through env.
  static Result<RegistryText> read(Env& env, const std::filesystem::path& path);

  // keyPath with single backslashes ("Software\\Microsoft\\Windows NT\\CurrentVersion" in C++
  // text); name "" for the default value. A string of any string type (plain, str(N):);
  // nothing for a missing value or one of another kind.
  std::optional<std::string> stringValue(std::string_view keyPath, std::string_view name) const;
  std::optional<uint32_t> dwordValue(std::string_view keyPath, std::string_view name) const;
  // A value as the Env gives registry values (env.h): a string as it is, a number in decimal;
  // nothing for a missing value or one of another kind (bytes).
  std::optional<std::string> valueText(std::string_view keyPath, std::string_view name) const;

  // Whether the file names itself a 64-bit prefix's ("#arch=win64").
  bool isWin64() const { return m_win64; }

 private:
  struct Value {
    bool isDword = false;
    bool isString = false;
    std::string text;
    uint32_t dword = 0;
  };
  const Value* find(std::string_view keyPath, std::string_view name) const;

  // lower-case key path -> lower-case value name -> value
  std::map<std::string, std::map<std::string, Value>> m_keys;
  bool m_win64 = false;
};

}  // namespace veldiag::platform
