// Writes a small TrueType font (.ttf) for the sample machine: one family name, a few glyphs
// (at least "T" and the notdef glyph) with empty or box outlines, and the advance width of each,
// so that the product font's check can measure "T" through fontconfig and FreeType.
//
// The file is an sfnt (version 1.0, big-endian throughout) laid out by hand:
//
//   table directory   sfnt version 0x00010000, ten table records sorted by tag
//   OS/2 (version 4)  weight, widths, vertical metrics, Latin-1 code page and Basic Latin range
//   cmap              one format 4 subtable, referenced by the (0,3) and (3,1) encoding records
//   glyf, loca        long offsets; a box per glyph, none for the space
//   head              units per em, bounding box, checkSumAdjustment
//   hhea, hmtx        one long metric per glyph
//   maxp (version 1)  glyph count and the outline limits of a box
//   name (format 0)   family, subfamily, unique, full, version and PostScript names, in the
//                     Macintosh Roman (1,0,0) and Windows Unicode (3,1,0x0409) records
//   post (version 3)  no glyph names
//
// Glyphs: 0 .notdef, then the space and the letters of "Quenvale" and "T", in character order.
// Every table starts on a 4-byte boundary and is padded with zeros; each table record carries
// the table's checksum and head.checkSumAdjustment makes the whole file sum to 0xB1B0AFBA.
// Texts are expected to be ASCII (the Macintosh records store them as they are).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace veldiag::sample {

struct TrueTypeFontDesign {
  std::string family = "Quenvale";
  // "Regular", "Bold", "Italic" or "Bold Italic"; "Bold" and "Italic" in it set the weight and
  // the style bits.
  std::string style = "Regular";
  // 16 to 16384 (what the format allows).
  uint16_t unitsPerEm = 1000;
  // The advance width of "T" in font units; the other glyphs get half an em.
  uint16_t advanceOfT = 600;
};

// The characters the font maps to glyphs, in glyph order after .notdef.
inline constexpr const char* kTrueTypeFontCharacters = " QTaelnuv";

// The font file's bytes; deterministic.
std::vector<uint8_t> trueTypeFont(const TrueTypeFontDesign& design);

}  // namespace veldiag::sample
