// See os_version.h.
#include "environment/os_version.h"

#include <charconv>
#include <string_view>

namespace veldiag::environment {
namespace {

constexpr std::string_view kNtKey = "Software\\Microsoft\\Windows NT\\CurrentVersion";
constexpr std::string_view k95Key = "Software\\Microsoft\\Windows\\CurrentVersion";

// "major.minor[.anything]" as two numbers; nothing unless both are there.
std::optional<std::pair<uint32_t, uint32_t>> majorMinorOf(std::string_view text) {
  uint32_t major = 0;
  uint32_t minor = 0;
  const char* end = text.data() + text.size();
  auto first = std::from_chars(text.data(), end, major);
  if (first.ec != std::errc() || first.ptr == end || *first.ptr != '.') return std::nullopt;
  auto second = std::from_chars(first.ptr + 1, end, minor);
  if (second.ec != std::errc()) return std::nullopt;
  return std::make_pair(major, minor);
}

}  // namespace

WindowsVersion windowsVersionOf(const RegistryText& registry) {
  const std::optional<uint32_t> major = registry.dwordValue(kNtKey, "CurrentMajorVersionNumber");
  const std::optional<uint32_t> minor = registry.dwordValue(kNtKey, "CurrentMinorVersionNumber");
  if (major && minor) return WindowsVersion{2, *major, *minor};
  if (const auto text = registry.stringValue(kNtKey, "CurrentVersion")) {
    if (const auto version = majorMinorOf(*text)) {
      return WindowsVersion{2, version->first, version->second};
    }
  }
  if (const auto text = registry.stringValue(k95Key, "VersionNumber")) {
    if (const auto version = majorMinorOf(*text)) {
      return WindowsVersion{1, version->first, version->second};
    }
  }
  return WindowsVersion{};
}

WindowsVersion windowsVersionOfPrefix(const std::filesystem::path& winePrefix) {
  if (winePrefix.empty()) return WindowsVersion{};
  Result<RegistryText> registry = RegistryText::read(winePrefix / "system.reg");
  if (!registry) return WindowsVersion{};
  return windowsVersionOf(*registry);
}

std::string osVersionText(const WindowsVersion& version) {
  if (version.platformId == 1) {
    if (version.minor == 0) return "95";
    if (version.minor == 10) return "98";
    return "";
  }
  if (version.platformId == 2) {
    if (version.major == 3) return "3.51";
    if (version.major == 4) return "4.0";
    if (version.major == 5 && version.minor == 0) return "2000";
    if (version.major == 5 && version.minor == 1) return "WinXP/.NET Server";
    return "";
  }
  return "Failed";
}

}  // namespace veldiag::environment
