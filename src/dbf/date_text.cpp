#include "dbf/date_text.h"

#include <cstdio>

#include "base/text.h"

namespace veldiag::dbf {

namespace {

bool isLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysInMonth(int y, int m) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && isLeap(y) ? 29 : kDays[m - 1];
}

bool allDigits(std::string_view s) {
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return !s.empty();
}

int toInt(std::string_view s) {
  int v = 0;
  for (char c : s) v = v * 10 + (c - '0');
  return v;
}

}  // namespace

int32_t julianFromDate(int year, int month, int day) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > daysInMonth(year, month)) {
    return 0;
  }
  // Fliegel and Van Flandern's conversion, valid for the whole proleptic Gregorian range used.
  int a = (14 - month) / 12;
  int y = year + 4800 - a;
  int m = month + 12 * a - 3;
  return day + (153 * m + 2) / 5 + 365 * y + y / 4 - y / 100 + y / 400 - 32045;
}

void dateFromJulian(int32_t jdn, int* year, int* month, int* day) {
  int64_t a = int64_t(jdn) + 32044;
  int64_t b = (4 * a + 3) / 146097;
  int64_t c = a - 146097 * b / 4;
  int64_t d = (4 * c + 3) / 1461;
  int64_t e = c - 1461 * d / 4;
  int64_t m = (5 * e + 2) / 153;
  *day = int(e - (153 * m + 2) / 5 + 1);
  *month = int(m + 3 - 12 * (m / 10));
  *year = int(100 * b + d - 4800 + m / 10);
}

int32_t julianFromDigits(std::string_view text) {
  if (trimBlanks(text).empty()) return 0;
  if (text.size() != 8 || !allDigits(text)) return -1;
  int32_t jdn =
      julianFromDate(toInt(text.substr(0, 4)), toInt(text.substr(4, 2)), toInt(text.substr(6, 2)));
  return jdn == 0 ? -1 : jdn;
}

std::string digitsFromJulian(int32_t jdn) {
  int y = 0, m = 0, d = 0;
  if (jdn > 0) dateFromJulian(jdn, &y, &m, &d);
  if (jdn <= 0 || y < 1 || y > 9999) return std::string(8, ' ');
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d", y, m, d);
  return buf;
}

int32_t julianFromAmerican(std::string_view text) {
  text = trimBlanks(text);
  size_t s1 = text.find('/');
  if (s1 == std::string_view::npos) return 0;
  size_t s2 = text.find('/', s1 + 1);
  if (s2 == std::string_view::npos) return 0;
  auto mm = trimBlanks(text.substr(0, s1));
  auto dd = trimBlanks(text.substr(s1 + 1, s2 - s1 - 1));
  auto yy = trimBlanks(text.substr(s2 + 1));
  if (!allDigits(mm) || !allDigits(dd) || !allDigits(yy) || mm.size() > 2 || dd.size() > 2 ||
      (yy.size() != 2 && yy.size() != 4)) {
    return 0;
  }
  int year = toInt(yy);
  if (yy.size() == 2) year += 1900;
  return julianFromDate(year, toInt(mm), toInt(dd));
}

std::string americanFromJulian(int32_t jdn) {
  if (jdn <= 0) return "  /  /  ";
  int y = 0, m = 0, d = 0;
  dateFromJulian(jdn, &y, &m, &d);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%02d/%02d/%02d", m, d, ((y % 100) + 100) % 100);
  return buf;
}

}  // namespace veldiag::dbf
