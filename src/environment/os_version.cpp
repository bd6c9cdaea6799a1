// See os_version.h.
#include "environment/os_version.h"

#include <charconv>
#include <functional>
#include <string_view>

namespace veldiag::environment {
namespace {

// A machine registry value as text (a string as it is, a number in decimal); nothing when
// missing.
using ValueLookup =
    std::function<std::optional<std::string>(std::string_view key, std::string_view name)>;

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

// A 32-bit number in decimal, all of the text.
std::optional<uint32_t> numberOf(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  uint32_t number = 0;
  const char* end = text->data() + text->size();
  auto read = std::from_chars(text->data(), end, number);
  if (read.ec != std::errc() || read.ptr != end) return std::nullopt;
  return number;
}

WindowsVersion versionFrom(const ValueLookup& value) {
  const std::optional<uint32_t> major = numberOf(value(kNtKey, "CurrentMajorVersionNumber"));
  const std::optional<uint32_t> minor = numberOf(value(kNtKey, "CurrentMinorVersionNumber"));
  if (major && minor) return WindowsVersion{2, *major, *minor};
  if (const auto text = value(kNtKey, "CurrentVersion")) {
    if (const auto version = majorMinorOf(*text)) {
      return WindowsVersion{2, version->first, version->second};
    }
  }
  if (const auto text = value(k95Key, "VersionNumber")) {
    if (const auto version = majorMinorOf(*text)) {
      return WindowsVersion{1, version->first, version->second};
    }
  }
  return WindowsVersion{};
}

}  // namespace

WindowsVersion windowsVersionOf(const platform::RegistryText& registry) {
  return versionFrom(
      [&](std::string_view key, std::string_view name) { return registry.valueText(key, name); });
}

WindowsVersion windowsVersionOfMachine(platform::Env& env) {
  return versionFrom([&](std::string_view key, std::string_view name) {
    return env.registryValue(platform::RegistryHive::kLocalMachine, key, name);
  });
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
