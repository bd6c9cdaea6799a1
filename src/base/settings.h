// VelDiag's own settings: the values that had to move out of the code (vendor hosts, the support
// address, transfer credentials, the course cipher key, drive mappings). They live in
// "veldiag.ini" beside the executable, or in the file named by VELDIAG_CONFIG, in the section
// [veldiag] (keys before any section header are read too). Every key can be overridden by the
// environment variable VELDIAG_<KEY in upper case>. The file follows the same private-profile
// rules as the product's INI files (see ini_text.h). Defaults belong to the callers: each passes
// the value the code would otherwise hold. Settings never log or show their values, since some are
// secrets. docs/settings.md lists the keys.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/ini_text.h"

namespace veldiag {

class Settings {
 public:
  using EnvironmentLookup = std::function<std::optional<std::string>(const std::string& name)>;

  // Settings from INI text with the given environment (the process environment when empty).
  Settings(std::string_view iniText, EnvironmentLookup environment = {});

  // The value for key: VELDIAG_<KEY> from the environment, else the file's value, else fallback.
  std::string get(std::string_view key, std::string_view fallback = "") const;
  // True when the environment or the file holds key (an empty value counts).
  bool has(std::string_view key) const;

 private:
  std::optional<std::string> lookup(std::string_view key) const;

  IniText m_ini;
  EnvironmentLookup m_environment;
};

// "VELDIAG_" + key in upper case, other characters than letters and digits as "_".
std::string environmentNameOf(std::string_view key);

}  // namespace veldiag
