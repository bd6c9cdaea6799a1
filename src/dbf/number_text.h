// Numbers as the N and F fields store them and as STR() and VAL() see them: right-aligned
// decimal text, rounded half away from zero on the decimal value, asterisks when the integer
// part does not fit.
#pragma once

#include <string>
#include <string_view>

namespace veldiag::dbf {

// value as exactly width characters with decimals digits after the point. When the integer
// part (with its sign) does not fit, the result is width asterisks; when only the decimals do
// not fit, as many decimals as fit are kept.
std::string formatNumber(double value, int width, int decimals);

// The leading number of text: blanks, optional sign, digits, optional point and digits; stops
// at the first other character; 0 when there is none.
double parseNumber(std::string_view text);

// True when text is a well-formed stored number: blanks, optional '-', digits with an optional
// point and digits, blanks (all blanks counts as 0).
bool isNumberText(std::string_view text);

}  // namespace veldiag::dbf
