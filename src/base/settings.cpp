/*
 * Resolves each setting by trying the environment variable, then the [veldiag] section, then the
 * nameless section at the top of the INI text, and takes the first of these that exists.
 */
#include "base/settings.h"

#include <cstdlib>

#include "base/text.h"

namespace veldiag {

namespace {

constexpr std::string_view kSection = "veldiag";

std::optional<std::string> processEnvironment(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace

std::string environmentNameOf(std::string_view key) {
  std::string name = "VELDIAG_";
  for (char c : key) {
    bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    // Each character outside ASCII letters and digits becomes '_', so "drive-c" gives
    // VELDIAG_DRIVE_C.
    name += alnum ? asciiUpper(c) : '_';
  }
  return name;
}

Settings::Settings(std::string_view iniText, EnvironmentLookup environment)
    : m_ini(IniText::parse(iniText)),
      m_environment(environment ? std::move(environment) : EnvironmentLookup(processEnvironment)) {}

std::optional<std::string> Settings::lookup(std::string_view key) const {
  // A variable that is set but empty still returns here, so an empty value in the environment
  // overrides the file.
  if (auto env = m_environment(environmentNameOf(key))) return env;
  if (auto value = m_ini.find(kSection, key)) return value;
  return m_ini.find("", key);
}

std::string Settings::get(std::string_view key, std::string_view fallback) const {
  auto value = lookup(key);
  return value ? *value : std::string(fallback);
}

bool Settings::has(std::string_view key) const { return lookup(key).has_value(); }

}  // namespace veldiag
