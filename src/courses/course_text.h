// Text helpers of the course catalogue: path separators as the catalogue stores them, and the
// splitting of list values such as a course's aliases.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace veldiag::courses {

// A path that begins with two backslashes (a network path) comes back unchanged; any other has
// every doubled backslash replaced by a single one.
std::string normalizeSeparators(std::string_view path);

// Cuts text at every occurrence of delimiter. With skipBlanks, pieces that are empty after
// trimming blanks are left out; kept pieces are never trimmed. The list is 0-based here (the
// product's lists count from 1). An empty delimiter gives the whole text as one piece.
std::vector<std::string> splitText(std::string_view text, std::string_view delimiter,
                                   bool skipBlanks);

}  // namespace veldiag::courses
