// Calendar dates as the tables store them: Julian day numbers (the D field's YYYYMMDD text and
// the T field's day part) with 0 standing for the empty date.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace veldiag::dbf {

// Julian day number of a proleptic Gregorian date; 0 when the date is not a real date.
int32_t julianFromDate(int year, int month, int day);
// The calendar date of a Julian day number (jdn > 0).
void dateFromJulian(int32_t jdn, int* year, int* month, int* day);

// "YYYYMMDD" -> Julian day; blanks (or an empty text) -> 0; anything else -> -1.
int32_t julianFromDigits(std::string_view text);
// Julian day -> "YYYYMMDD"; 0 (or an impossible day) -> 8 blanks.
std::string digitsFromJulian(int32_t jdn);
// "MM/DD/YY" or "MM/DD/YYYY" -> Julian day (two-digit years fall in 1900..1999); 0 if invalid.
int32_t julianFromAmerican(std::string_view text);
// Julian day -> "MM/DD/YY"; 0 -> "  /  /  ".
std::string americanFromJulian(int32_t jdn);

}  // namespace veldiag::dbf
