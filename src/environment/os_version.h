// The Windows version a Wine prefix claims, as the product's version label shows it. Windows
// reports its version as a platform id (1 for the 95 family, 2 for NT), a major and a minor
// number; a Wine prefix keeps what its programs are told in its machine registry (system.reg):
//   NT:  [Software\\Microsoft\\Windows NT\\CurrentVersion] "CurrentVersion"="5.1", and from
//        Windows 10 on also "CurrentMajorVersionNumber"=dword:0000000a and
//        "CurrentMinorVersionNumber"=dword:00000000, which then take precedence;
//   95:  [Software\\Microsoft\\Windows\\CurrentVersion] "VersionNumber"="4.10.2222".
// The NT keys are looked at first, as Wine itself does. A run asks its Env (platform/env.h) for
// these values, in the product's 32-bit view; a registry file's text (platform/registry_text.h)
// answers the same questions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/env.h"
#include "platform/posix/registry_text.h"

namespace veldiag::environment {

struct WindowsVersion {
  // 1: Windows 95 family, 2: NT family; 0 when the version could not be established.
  uint32_t platformId = 0;
  uint32_t major = 0;
  uint32_t minor = 0;
  bool operator==(const WindowsVersion&) const = default;
};

// The version the machine registry names; platform id 0 when neither the NT nor the 95 keys
// hold a readable version (numbers are read in the decimal form the Env gives them).
WindowsVersion windowsVersionOf(const platform::RegistryText& registry);

// The version env's machine registry names; platform id 0 when there is none (no Wine prefix, or
// its registry cannot be read) or it names no version.
WindowsVersion windowsVersionOfMachine(platform::Env& env);

// The label's text: "95", "98", "3.51", "4.0", "2000", "WinXP/.NET Server", "" for versions the
// product does not name, and "Failed" when the version could not be established.
std::string osVersionText(const WindowsVersion& version);

}  // namespace veldiag::environment
