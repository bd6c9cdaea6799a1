// Text helpers for the single-byte (ANSI) text the product's files and Windows paths hold.
// Case rules are ASCII only: bytes above 127 are never changed, as the platform's own
// case-insensitive comparisons of file and INI names leave them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace veldiag {

char asciiUpper(char c);
char asciiLower(char c);
std::string toUpper(std::string_view s);
std::string toLower(std::string_view s);
bool equalsIgnoreCase(std::string_view a, std::string_view b);
bool startsWith(std::string_view s, std::string_view prefix);
bool endsWith(std::string_view s, std::string_view suffix);
bool startsWithIgnoreCase(std::string_view s, std::string_view prefix);
bool endsWithIgnoreCase(std::string_view s, std::string_view suffix);

// Blanks are spaces only (the product's "trim" removes spaces, not tabs).
std::string_view trimBlanks(std::string_view s);
std::string_view trimLeftBlanks(std::string_view s);
std::string_view trimRightBlanks(std::string_view s);

// Replaces every occurrence of find (non-empty), scanning on after each inserted replacement.
std::string replaceAll(std::string_view text, std::string_view find, std::string_view replacement);

// Cuts text at every occurrence of delimiter (non-empty); n delimiters give n+1 pieces.
std::vector<std::string> splitText(std::string_view text, std::string_view delimiter);

// Position of the first occurrence, 0-based, or npos; find and text compared without regard to
// ASCII case.
size_t findIgnoreCase(std::string_view text, std::string_view find);

// Each byte as two lower-case hexadecimal digits.
std::string lowerHex(std::string_view bytes);

// Every byte but letters, digits and "-._~" as %XX (upper-case hex), as a URL's path segment or
// query value carries it.
std::string percentEncode(std::string_view bytes);

}  // namespace veldiag
