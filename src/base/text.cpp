/*
 * ASCII-only text helpers for case mapping, comparison, blank trimming, replacing, splitting,
 * searching, and hex or percent encoding. Bytes outside A-Z and a-z pass through case mapping
 * unchanged, so non-ASCII text compares byte for byte.
 */
#include "base/text.h"

namespace veldiag {

char asciiUpper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }
char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

std::string toUpper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = asciiUpper(c);
  return out;
}

std::string toLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = asciiLower(c);
  return out;
}

// Different lengths fail at once; otherwise each pair of bytes is compared after upper-casing.
bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (asciiUpper(a[i]) != asciiUpper(b[i])) return false;
  }
  return true;
}

bool startsWith(std::string_view s, std::string_view prefix) { return s.starts_with(prefix); }
bool endsWith(std::string_view s, std::string_view suffix) { return s.ends_with(suffix); }

bool startsWithIgnoreCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && equalsIgnoreCase(s.substr(0, prefix.size()), prefix);
}

bool endsWithIgnoreCase(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && equalsIgnoreCase(s.substr(s.size() - suffix.size()), suffix);
}

// Only the space character is trimmed here, not tabs.
std::string_view trimLeftBlanks(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  return s.substr(i);
}

std::string_view trimRightBlanks(std::string_view s) {
  size_t n = s.size();
  while (n > 0 && s[n - 1] == ' ') --n;
  return s.substr(0, n);
}

std::string_view trimBlanks(std::string_view s) { return trimRightBlanks(trimLeftBlanks(s)); }

std::string replaceAll(std::string_view text, std::string_view find, std::string_view replacement) {
  // An empty find would match at the same position forever, because pos would never advance, so
  // the text is returned unchanged instead.
  if (find.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (true) {
    size_t hit = text.find(find, pos);
    if (hit == std::string_view::npos) break;
    out.append(text.substr(pos, hit - pos));
    out.append(replacement);
    // The search resumes after the match, so matches never overlap: replacing "aa" in "aaa" with
    // "b" gives "ba".
    pos = hit + find.size();
  }
  out.append(text.substr(pos));
  return out;
}

// The last piece is always added, so n delimiters give n+1 pieces: "a,,b" split at "," gives "a",
// "" and "b", and empty text gives one empty piece.
std::vector<std::string> splitText(std::string_view text, std::string_view delimiter) {
  std::vector<std::string> pieces;
  if (delimiter.empty()) {
    pieces.emplace_back(text);
    return pieces;
  }
  size_t pos = 0;
  while (true) {
    size_t hit = text.find(delimiter, pos);
    if (hit == std::string_view::npos) break;
    pieces.emplace_back(text.substr(pos, hit - pos));
    pos = hit + delimiter.size();
  }
  pieces.emplace_back(text.substr(pos));
  return pieces;
}

size_t findIgnoreCase(std::string_view text, std::string_view find) {
  // An empty find matches at 0, because the first comparison of two empty views succeeds.
  if (find.size() > text.size()) return std::string_view::npos;
  for (size_t i = 0; i + find.size() <= text.size(); ++i) {
    if (equalsIgnoreCase(text.substr(i, find.size()), find)) return i;
  }
  return std::string_view::npos;
}

std::string lowerHex(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    // The high nibble comes first, so the byte 0x3F becomes "3f".
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 15]);
  }
  return out;
}

std::string percentEncode(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                            (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
    // Letters, digits and - . _ ~ pass as they are; every other byte, non-ASCII included, becomes
    // % and two upper-case hex digits, so a space gives %20.
    if (unreserved) {
      out += char(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace veldiag
