/*
 * Normalizes the catalogue's path separators and splits list values, using the base text helpers.
 */
#include "courses/course_text.h"

#include "base/text.h"

namespace veldiag::courses {

std::string normalizeSeparators(std::string_view path) {
  // A leading pair marks a network path, whose doubled separators are kept.
  if (startsWith(path, "\\\\")) return std::string(path);
  return replaceAll(path, "\\\\", "\\");
}

std::vector<std::string> splitText(std::string_view text, std::string_view delimiter,
                                   bool skipBlanks) {
  // Calls the base splitter, not this overload.
  std::vector<std::string> pieces = veldiag::splitText(text, delimiter);
  if (!skipBlanks) return pieces;
  std::vector<std::string> kept;
  for (auto& piece : pieces) {
    if (!trimBlanks(piece).empty()) kept.push_back(std::move(piece));
  }
  return kept;
}

}  // namespace veldiag::courses
