// Writes a small TrueType font (.ttf) for the sample machine: one family name, a few glyphs
// (at least "T" and the notdef glyph) with empty or box outlines, and the advance width of each,
// so that the product font's check can measure "T" through fontconfig and FreeType.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace veldiag::sample {

struct TrueTypeFontSpec {
  std::string family = "Quenvale";
  std::string style = "Regular";
  uint16_t unitsPerEm = 1000;
  // The advance width of "T" in font units; the other glyphs get half an em.
  uint16_t advanceOfT = 600;
};

// The font file's bytes; deterministic.
std::vector<uint8_t> trueTypeFont(const TrueTypeFontSpec& spec);

}  // namespace veldiag::sample
