// Reading INI text with the rules of the Windows private-profile functions, which the product's
// INI files were written for: section and key names compare without regard to case, the first
// matching section and the first matching key in it win, names and values lose their surrounding
// blanks, one pair of matching quotes around a value is removed. Line ends may be CR LF, LF or CR
// alone, mixed; a UTF-8 byte-order mark is skipped; binary bytes are kept as they are. The 254
// character cut of the caller's buffer is applied by the reader in fileaccess, not here.
//
// Where a line is malformed the reading is the tolerant one:
//  - "[Name" without "]" opens section "Name" (the rest of the line, trimmed);
//  - a line without "=" outside a header is not a key (reads of it give the default);
//  - lines before the first header belong to the nameless section "";
//  - a line whose first non-blank character is ";" is a comment;
//  - a NUL byte ends a value, as it ends the C string the platform function copies.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veldiag {

class IniText {
 public:
  static IniText parse(std::string_view bytes);

  // The value of key in the first section named section, or nullopt when either is missing.
  std::optional<std::string> find(std::string_view section, std::string_view key) const;

  // Section names in file order (duplicates included), for diagnostics.
  std::vector<std::string> sectionNames() const;

 private:
  struct Entry {
    std::string key;
    std::string value;
  };
  struct Section {
    std::string name;
    std::vector<Entry> entries;
  };
  std::vector<Section> m_sections;
};

// The leading whole number of text (optional blanks, sign, decimal digits), or nullopt when the
// text does not start with one. Values beyond the 32-bit range are clamped to it.
std::optional<long long> leadingInteger(std::string_view text);

}  // namespace veldiag
