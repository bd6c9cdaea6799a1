// Reading numbers out of text the way the product's runtime does (its Val function): the leading
// number of the text, blanks, tabs and line feeds anywhere in it skipped, 0 when the text does not
// begin with a number. "  12", "1 2" (= 12), "-3.5", "1e3" (= 1000), "&H1F" (= 31), "&O17" (= 15);
// "abc", "" and "   " give 0. Used for the blank-key test of the table checks and for text stored
// into numeric fields. (INI integers and the folder test file follow the private-profile rule
// instead: leadingInteger.)
#pragma once

#include <cstdint>
#include <string_view>

namespace veldiag {

double NumericValue(std::string_view text);

// Rounds to the nearest whole number, halves to the even neighbour (2.5 -> 2, 3.5 -> 4), as the
// runtime's integer conversions do.
int64_t RoundHalfEven(double value);

}  // namespace veldiag
