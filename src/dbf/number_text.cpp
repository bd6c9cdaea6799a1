#include "dbf/number_text.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace veldiag::dbf {

namespace {

// The decimal digits of |value| rounded half away from zero to decimals places, as an integer
// part and a fraction part. Works from 15 significant decimal digits so that 2.675 is treated
// as the decimal 2.675 a user typed, not as the binary 2.67499999...
void roundDecimal(double value, int decimals, std::string* intPart, std::string* fracPart) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.14e", std::fabs(value));
  // buf: d.dddddddddddddde[+-]XX
  std::string digits;
  digits += buf[0];
  int i = 2;
  while (buf[i] != 'e') digits += buf[i++];
  int exponent = std::atoi(buf + i + 1);
  // digits represent d.ddd x 10^exponent; the point sits after position exponent+1.
  int pointPos = exponent + 1;
  if (pointPos < 0) {
    digits = std::string(size_t(-pointPos), '0') + digits;
    pointPos = 0;
  }
  if (int(digits.size()) < pointPos + decimals + 1) {
    digits.append(size_t(pointPos + decimals + 1 - int(digits.size())), '0');
  }
  int keep = pointPos + decimals;
  bool roundUp = digits[size_t(keep)] >= '5';
  digits.resize(size_t(keep));
  if (roundUp) {
    int j = keep - 1;
    while (j >= 0 && digits[size_t(j)] == '9') digits[size_t(j--)] = '0';
    if (j >= 0) {
      ++digits[size_t(j)];
    } else {
      digits = std::string(1, '1') + digits;
      ++pointPos;
    }
  }
  *intPart = digits.substr(0, size_t(pointPos));
  *fracPart = digits.substr(size_t(pointPos));
  size_t nz = intPart->find_first_not_of('0');
  *intPart = nz == std::string::npos ? "0" : intPart->substr(nz);
}

}  // namespace

std::string formatNumber(double value, int width, int decimals) {
  if (width <= 0) return "";
  if (decimals < 0) decimals = 0;
  if (!std::isfinite(value)) return std::string(size_t(width), '*');
  for (int dec = decimals;;) {
    std::string intPart, fracPart;
    roundDecimal(value, dec, &intPart, &fracPart);
    bool zero = intPart == "0" && fracPart.find_first_not_of('0') == std::string::npos;
    bool negative = value < 0 && !zero;
    std::string text = (negative ? "-" : "") + intPart;
    if (dec > 0) text += "." + fracPart;
    if (int(text.size()) <= width) return std::string(size_t(width) - text.size(), ' ') + text;
    if (dec == 0) return std::string(size_t(width), '*');
    // Only the decimals overflow: keep the integer part and as many decimals as fit.
    int intWidth = int(intPart.size()) + (negative ? 1 : 0);
    if (intWidth > width) return std::string(size_t(width), '*');
    int room = width - intWidth - 1;
    dec = room > 0 ? std::min(room, dec - 1) : 0;
  }
}

double parseNumber(std::string_view text) {
  size_t i = 0, n = text.size();
  while (i < n && text[i] == ' ') ++i;
  bool negative = false;
  if (i < n && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  // Whole numbers of up to 18 digits (every N field the product uses) without strtod.
  uint64_t whole = 0;
  size_t digits = 0;
  size_t start = i;
  while (i < n && text[i] >= '0' && text[i] <= '9') {
    if (digits < 18) whole = whole * 10 + uint64_t(text[i] - '0');
    ++digits;
    ++i;
  }
  bool hasPoint = i < n && text[i] == '.';
  if (!hasPoint && digits <= 18) {
    if (digits == 0) return 0;
    double v = double(whole);
    return negative ? -v : v;
  }
  char buf[400];
  size_t len = 0;
  buf[len++] = negative ? '-' : '+';
  for (size_t k = start; k < i && len < sizeof buf - 2; ++k) buf[len++] = text[k];
  size_t fraction = 0;
  if (hasPoint) {
    buf[len++] = '.';
    ++i;
    while (i < n && text[i] >= '0' && text[i] <= '9') {
      if (len < sizeof buf - 1) buf[len++] = text[i];
      ++i;
      ++fraction;
    }
  }
  if (digits == 0 && fraction == 0) return 0;
  buf[len] = '\0';
  return std::strtod(buf, nullptr);
}

bool isNumberText(std::string_view text) {
  size_t i = 0, n = text.size();
  while (i < n && text[i] == ' ') ++i;
  if (i == n) return true;
  if (text[i] == '-') ++i;
  size_t digits = 0;
  while (i < n && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  if (i < n && text[i] == '.') {
    ++i;
    while (i < n && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return false;
  while (i < n && text[i] == ' ') ++i;
  return i == n;
}

}  // namespace veldiag::dbf
