/*
 * Splits INI bytes into lines and files each key=value pair under the most recent section header,
 * then answers lookups by walking those sections in file order. parse builds m_sections with a
 * nameless section at index 0, so keys before any header have a home; find and sectionNames only
 * read that vector.
 */
#include "base/ini_text.h"

#include "base/text.h"

namespace veldiag {

namespace {

std::string_view trimSpaceAndTab(std::string_view s) {
  size_t b = 0;
  while (b < s.size() && (s[b] == ' ' || s[b] == '\t')) ++b;
  size_t e = s.size();
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return s.substr(b, e - b);
}

std::string_view cutAtNul(std::string_view s) {
  size_t nul = s.find('\0');
  return nul == std::string_view::npos ? s : s.substr(0, nul);
}

// Both ends must hold the same quote character, so "v' stays as it is; the size check keeps a lone
// quote character from being stripped to nothing.
std::string_view removeOnePairOfQuotes(std::string_view v) {
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
    return v.substr(1, v.size() - 2);
  }
  return v;
}

}  // namespace

IniText IniText::parse(std::string_view bytes) {
  IniText ini;
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  ini.m_sections.push_back(Section{});  // the nameless section before the first header
  size_t pos = 0;
  while (pos < bytes.size()) {
    size_t end = bytes.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = bytes.size();
    std::string_view line = trimSpaceAndTab(bytes.substr(pos, end - pos));
    pos = end;
    // Taking a CR and then an LF makes CR LF one line end; LF CR counts as two, and the empty line
    // between them is skipped.
    if (pos < bytes.size() && bytes[pos] == '\r') ++pos;  // CR LF, CR alone or LF alone
    if (pos < bytes.size() && bytes[pos] == '\n') ++pos;
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      std::string_view name = line.substr(1);
      size_t close = name.find(']');
      if (close != std::string_view::npos) name = name.substr(0, close);
      // Each header adds a new Section even when its name repeats, so the keys after it go to the
      // duplicate, which find never searches.
      ini.m_sections.push_back(Section{std::string(trimSpaceAndTab(cutAtNul(name))), {}});
      continue;
    }
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view key = trimSpaceAndTab(line.substr(0, eq));
    // The NUL cut and the trim come before quote removal, so blanks inside quotes survive: k="  v
    // " gives "  v  ".
    std::string_view value = trimSpaceAndTab(cutAtNul(line.substr(eq + 1)));
    value = removeOnePairOfQuotes(value);
    ini.m_sections.back().entries.push_back(Entry{std::string(key), std::string(value)});
  }
  return ini;
}

std::optional<std::string> IniText::find(std::string_view section, std::string_view key) const {
  std::string_view wantedSection = trimSpaceAndTab(section);
  std::string_view wantedKey = trimSpaceAndTab(key);
  for (const Section& s : m_sections) {
    if (!equalsIgnoreCase(s.name, wantedSection)) continue;
    // Only the first section of that name is searched; a duplicate later in the file is ignored.
    for (const Entry& e : s.entries) {
      if (equalsIgnoreCase(e.key, wantedKey)) return e.value;
    }
    return std::nullopt;
  }
  return std::nullopt;
}

std::vector<std::string> IniText::sectionNames() const {
  std::vector<std::string> names;
  for (size_t i = 1; i < m_sections.size(); ++i) names.push_back(m_sections[i].name);
  return names;
}

std::optional<long long> leadingInteger(std::string_view text) {
  text = trimSpaceAndTab(text);
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
    negative = text[i] == '-';
    ++i;
  }
  size_t firstDigit = i;
  long long value = 0;
  // Digits stop being added once value reaches this bound, so the long long never overflows:
  // 99999999999999 stops at 9999999999, is clamped to 2147483648, and the sign then gives
  // 2147483647 or -2147483648, the two ends of the 32-bit range.
  constexpr long long kLimit = 2147483648LL;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    if (value < kLimit) value = value * 10 + (text[i] - '0');
    ++i;
  }
  if (i == firstDigit) return std::nullopt;
  if (value > kLimit) value = kLimit;
  value = negative ? -value : value;
  if (value > 2147483647LL) value = 2147483647LL;
  return value;
}

}  // namespace veldiag
