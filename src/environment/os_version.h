// The Windows version a Wine prefix claims, as the product's version label shows it. Windows
// reports its version as a platform id (1 for the 95 family, 2 for NT), a major and a minor
// number; a Wine prefix keeps what its programs are told in its machine registry (system.reg):
//   NT:  [Software\\Microsoft\\Windows NT\\CurrentVersion] "CurrentVersion"="5.1", and from
//        Windows 10 on also "CurrentMajorVersionNumber"=dword:0000000a and
//        "CurrentMinorVersionNumber"=dword:00000000, which then take precedence;
//   95:  [Software\\Microsoft\\Windows\\CurrentVersion] "VersionNumber"="4.10.2222".
// The NT keys are looked at first, as Wine itself does. The text format is registry_text.h's.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "environment/registry_text.h"

namespace veldiag::environment {

struct WindowsVersion {
  // 1: Windows 95 family, 2: NT family; 0 when the version could not be established.
  uint32_t platformId = 0;
  uint32_t major = 0;
  uint32_t minor = 0;
  bool operator==(const WindowsVersion&) const = default;
};

// The version the registry names; platform id 0 when neither the NT nor the 95 keys hold a
// readable version.
WindowsVersion windowsVersionOf(const RegistryText& registry);

// The version of the prefix at winePrefix (its system.reg); platform id 0 when there is no
// prefix (empty path) or its registry cannot be read or names no version.
WindowsVersion windowsVersionOfPrefix(const std::filesystem::path& winePrefix);

// The label's text: "95", "98", "3.51", "4.0", "2000", "WinXP/.NET Server", "" for versions the
// product does not name, and "Failed" when the version could not be established.
std::string osVersionText(const WindowsVersion& version);

}  // namespace veldiag::environment
