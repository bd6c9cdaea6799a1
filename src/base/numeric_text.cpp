#include "base/numeric_text.h"

#include <cmath>
#include <optional>
#include <string>

namespace veldiag {
namespace {

bool isSkipped(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// Radix prefixes: "&H" hexadecimal, "&O" (or "&") octal. Values are 32-bit as the runtime's.
double radixValue(std::string_view digits, int radix) {
  uint64_t v = 0;
  bool any = false;
  for (char c : digits) {
    if (isSkipped(c)) continue;
    int d;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (radix == 16 && c >= 'a' && c <= 'f') {
      d = c - 'a' + 10;
    } else if (radix == 16 && c >= 'A' && c <= 'F') {
      d = c - 'A' + 10;
    } else {
      break;
    }
    if (d >= radix) break;
    any = true;
    v = (v * radix + d) & 0xFFFFFFFFull;
  }
  if (!any) return 0;
  // A 16-bit pattern with the top bit set reads negative, as the runtime reads "&HFFFF" as -1.
  if (v <= 0xFFFF) return (v & 0x8000) ? double(int64_t(v) - 0x10000) : double(v);
  return double(int32_t(uint32_t(v)));
}

// The common case read without building a copy: blanks, an optional sign and at most 15 digits
// (blanks among them), then the end of the text or a character that cannot go on with a number.
// Such an integer is exact in a double, so the value is what the general reading would give.
std::optional<double> plainIntegerValue(std::string_view text) {
  size_t i = 0;
  auto skipBlanks = [&] {
    while (i < text.size() && isSkipped(text[i])) ++i;
  };
  skipBlanks();
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  uint64_t value = 0;
  int digits = 0;
  for (;;) {
    skipBlanks();
    if (i == text.size() || text[i] < '0' || text[i] > '9') break;
    if (++digits > 15) return std::nullopt;
    value = value * 10 + uint64_t(text[i++] - '0');
  }
  if (i < text.size()) {
    char c = text[i];
    if (c == '.' || c == '&' || c == 'e' || c == 'E' || c == 'd' || c == 'D') return std::nullopt;
  }
  double v = double(value);
  return negative ? -v : v;
}

}  // namespace

double NumericValue(std::string_view text) {
  if (std::optional<double> plain = plainIntegerValue(text)) return *plain;
  std::string compact;
  compact.reserve(text.size());
  for (char c : text) {
    if (!isSkipped(c)) compact.push_back(c);
  }
  if (compact.size() >= 2 && compact[0] == '&') {
    char r = compact[1];
    if (r == 'H' || r == 'h') return radixValue(std::string_view(compact).substr(2), 16);
    if (r == 'O' || r == 'o') return radixValue(std::string_view(compact).substr(2), 8);
    return radixValue(std::string_view(compact).substr(1), 8);
  }
  // sign, digits, optional point and digits, optional exponent (E or D) with sign and digits
  size_t i = 0;
  std::string number;
  if (i < compact.size() && (compact[i] == '+' || compact[i] == '-'))
    number.push_back(compact[i++]);
  bool anyDigit = false;
  while (i < compact.size() && compact[i] >= '0' && compact[i] <= '9') {
    number.push_back(compact[i++]);
    anyDigit = true;
  }
  if (i < compact.size() && compact[i] == '.') {
    number.push_back(compact[i++]);
    while (i < compact.size() && compact[i] >= '0' && compact[i] <= '9') {
      number.push_back(compact[i++]);
      anyDigit = true;
    }
  }
  if (!anyDigit) return 0;
  if (i < compact.size() &&
      (compact[i] == 'e' || compact[i] == 'E' || compact[i] == 'd' || compact[i] == 'D')) {
    size_t j = i + 1;
    std::string exponent = "e";
    if (j < compact.size() && (compact[j] == '+' || compact[j] == '-'))
      exponent.push_back(compact[j++]);
    bool anyExp = false;
    while (j < compact.size() && compact[j] >= '0' && compact[j] <= '9' && exponent.size() < 8) {
      exponent.push_back(compact[j++]);
      anyExp = true;
    }
    if (anyExp) number += exponent;
  }
  double v = std::strtod(number.c_str(), nullptr);
  return std::isfinite(v) ? v : 0;
}

int64_t RoundHalfEven(double value) { return int64_t(std::nearbyint(value)); }

}  // namespace veldiag
