#include "sample/truetype_writer.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

namespace veldiag::sample {
namespace {

// The magic number head.checkSumAdjustment brings the file's sum to.
constexpr uint32_t kChecksumMagic = 0xB1B0AFBA;
// head: version 1.0, revision 1.0, then checkSumAdjustment at this offset.
constexpr size_t kChecksumAdjustmentOffset = 8;
constexpr size_t kTableRecordSize = 16;
constexpr size_t kDirectoryHeaderSize = 12;
constexpr uint32_t kFixedTimestamp = 0xDA319180;

// Big-endian appender.
struct Bytes {
  std::vector<uint8_t> data;

  void u8(uint8_t v) { data.push_back(v); }
  void u16(uint16_t v) {
    u8(uint8_t(v >> 8));
    u8(uint8_t(v));
  }
  void i16(int v) { u16(uint16_t(int16_t(v))); }
  void u32(uint32_t v) {
    u16(uint16_t(v >> 16));
    u16(uint16_t(v));
  }
  void tag(std::string_view t) {
    for (char c : t) u8(uint8_t(c));
  }
  void zeros(size_t n) { data.insert(data.end(), n, 0); }
  void padTo4() {
    while (data.size() % 4 != 0) u8(0);
  }
  void put32(size_t offset, uint32_t v) {
    for (int i = 0; i < 4; ++i) data[offset + i] = uint8_t(v >> (24 - 8 * i));
  }
};

// The sum of the bytes as big-endian 32-bit words, the last one padded with zeros.
uint32_t checksum(const std::vector<uint8_t>& bytes, size_t begin, size_t length) {
  uint32_t sum = 0;
  for (size_t i = 0; i < length; i += 4) {
    uint32_t word = 0;
    for (size_t k = 0; k < 4; ++k) {
      word = (word << 8) | (i + k < length ? bytes[begin + i + k] : 0);
    }
    sum += word;
  }
  return sum;
}

struct Glyph {
  uint16_t character = 0;  // 0 for .notdef
  uint16_t advance = 0;
  bool hasBox = false;
  int xMin = 0, yMin = 0, xMax = 0, yMax = 0;
};

struct Metrics {
  int em = 0;
  int ascender = 0;
  int descender = 0;
  int capHeight = 0;
  int xHeight = 0;
  int xMin = 0, yMin = 0, xMax = 0, yMax = 0;  // over every box
};

std::vector<Glyph> makeGlyphs(const TrueTypeFontDesign& design, const Metrics& m) {
  const int margin = m.em / 20;
  auto box = [&](uint16_t character, uint16_t advance) {
    Glyph g;
    g.character = character;
    g.advance = advance;
    g.hasBox = true;
    g.xMin = margin;
    g.xMax = std::clamp(int(advance) - margin, margin + 1, 32767);
    g.yMin = 0;
    g.yMax = m.capHeight;
    return g;
  };
  const uint16_t half = uint16_t(m.em / 2);
  std::vector<Glyph> glyphs{box(0, half)};
  for (const char* c = kTrueTypeFontCharacters; *c != '\0'; ++c) {
    if (*c == ' ') {
      Glyph space;
      space.character = ' ';
      space.advance = half;
      glyphs.push_back(space);
    } else {
      glyphs.push_back(box(uint8_t(*c), *c == 'T' ? design.advanceOfT : half));
    }
  }
  return glyphs;
}

Bytes glyphTable(const std::vector<Glyph>& glyphs, std::vector<uint32_t>& offsets) {
  Bytes glyf;
  for (const Glyph& g : glyphs) {
    offsets.push_back(uint32_t(glyf.data.size()));
    if (!g.hasBox) continue;
    glyf.i16(1);  // one contour
    glyf.i16(g.xMin);
    glyf.i16(g.yMin);
    glyf.i16(g.xMax);
    glyf.i16(g.yMax);
    glyf.u16(3);                                // the contour ends at point 3
    glyf.u16(0);                                // no instructions
    for (int i = 0; i < 4; ++i) glyf.u8(0x01);  // on the curve, 16-bit deltas
    // Clockwise from the lower left corner; coordinates are deltas from the previous point.
    const std::array<int, 4> xs{g.xMin, g.xMin, g.xMax, g.xMax};
    const std::array<int, 4> ys{g.yMin, g.yMax, g.yMax, g.yMin};
    int previous = 0;
    for (int x : xs) glyf.i16(x - std::exchange(previous, x));
    previous = 0;
    for (int y : ys) glyf.i16(y - std::exchange(previous, y));
    glyf.padTo4();
  }
  offsets.push_back(uint32_t(glyf.data.size()));
  return glyf;
}

Bytes locaTable(const std::vector<uint32_t>& offsets) {
  Bytes loca;
  for (uint32_t offset : offsets) loca.u32(offset);
  return loca;
}

// Format 4 with one segment per character and the closing 0xFFFF segment.
Bytes cmapTable(const std::vector<Glyph>& glyphs) {
  std::vector<std::pair<uint16_t, uint16_t>> segments;  // character, glyph
  for (size_t i = 1; i < glyphs.size(); ++i) segments.emplace_back(glyphs[i].character, i);
  segments.emplace_back(0xFFFF, 0);
  const uint16_t segCount = uint16_t(segments.size());
  uint16_t entrySelector = 0;
  while ((2u << entrySelector) <= segCount) ++entrySelector;
  const uint16_t searchRange = uint16_t(2u << entrySelector);

  Bytes sub;
  sub.u16(4);
  sub.u16(uint16_t(16 + 8 * segCount));  // length
  sub.u16(0);                            // language
  sub.u16(uint16_t(segCount * 2));
  sub.u16(searchRange);
  sub.u16(entrySelector);
  sub.u16(uint16_t(segCount * 2 - searchRange));
  for (const auto& s : segments) sub.u16(s.first);  // end codes
  sub.u16(0);                                       // reserved pad
  for (const auto& s : segments) sub.u16(s.first);  // start codes
  for (const auto& s : segments) sub.u16(s.first == 0xFFFF ? 1 : uint16_t(s.second - s.first));
  for (size_t i = 0; i < segments.size(); ++i) sub.u16(0);  // idRangeOffset: use idDelta

  Bytes cmap;
  cmap.u16(0);  // version
  cmap.u16(2);  // encoding records
  const uint32_t subtableOffset = 4 + 2 * 8;
  cmap.u16(0);  // Unicode platform, BMP
  cmap.u16(3);
  cmap.u32(subtableOffset);
  cmap.u16(3);  // Windows platform, Unicode BMP
  cmap.u16(1);
  cmap.u32(subtableOffset);
  cmap.data.insert(cmap.data.end(), sub.data.begin(), sub.data.end());
  return cmap;
}

bool hasWord(std::string_view style, std::string_view word) {
  return style.find(word) != std::string_view::npos;
}

Bytes headTable(const TrueTypeFontDesign& design, const Metrics& m) {
  Bytes head;
  head.u32(0x00010000);  // version
  head.u32(0x00010000);  // font revision
  head.u32(0);           // checkSumAdjustment, set last
  head.u32(0x5F0F3CF5);  // magic
  head.u16(0x000B);      // baseline at y 0, left side bearing at x 0, integer scaling
  head.u16(design.unitsPerEm);
  // Created and modified: a fixed time (2020-01-01, in seconds since 1904) so that the bytes
  // are deterministic.
  for (int i = 0; i < 2; ++i) {
    head.u32(0);
    head.u32(kFixedTimestamp);
  }
  head.i16(m.xMin);
  head.i16(m.yMin);
  head.i16(m.xMax);
  head.i16(m.yMax);
  head.u16(uint16_t((hasWord(design.style, "Bold") ? 1 : 0) |
                    (hasWord(design.style, "Italic") ? 2 : 0)));
  head.u16(8);  // lowest readable size in pixels
  head.i16(2);  // font direction hint: left to right with neutrals
  head.i16(1);  // long loca offsets
  head.i16(0);  // glyph data format
  return head;
}

Bytes hheaTable(const std::vector<Glyph>& glyphs, const Metrics& m) {
  int advanceMax = 0, minLsb = 32767, minRsb = 32767, maxExtent = 0;
  for (const Glyph& g : glyphs) {
    advanceMax = std::max(advanceMax, int(g.advance));
    if (!g.hasBox) continue;
    minLsb = std::min(minLsb, g.xMin);
    minRsb = std::min(minRsb, int(g.advance) - g.xMax);
    maxExtent = std::max(maxExtent, g.xMax);
  }
  Bytes hhea;
  hhea.u32(0x00010000);
  hhea.i16(m.ascender);
  hhea.i16(m.descender);
  hhea.i16(0);  // line gap
  hhea.u16(uint16_t(advanceMax));
  hhea.i16(minLsb);
  hhea.i16(std::max(minRsb, -32768));
  hhea.i16(maxExtent);
  hhea.i16(1);  // caret slope: upright
  hhea.i16(0);
  hhea.i16(0);  // caret offset
  hhea.zeros(8);
  hhea.i16(0);  // metric data format
  hhea.u16(uint16_t(glyphs.size()));
  return hhea;
}

Bytes hmtxTable(const std::vector<Glyph>& glyphs) {
  Bytes hmtx;
  for (const Glyph& g : glyphs) {
    hmtx.u16(g.advance);
    hmtx.i16(g.hasBox ? g.xMin : 0);
  }
  return hmtx;
}

Bytes maxpTable(const std::vector<Glyph>& glyphs) {
  Bytes maxp;
  maxp.u32(0x00010000);
  maxp.u16(uint16_t(glyphs.size()));
  maxp.u16(4);        // points in a glyph
  maxp.u16(1);        // contours in a glyph
  maxp.u16(0);        // composite points
  maxp.u16(0);        // composite contours
  maxp.u16(2);        // zones (no twilight zone use)
  maxp.zeros(2 * 8);  // twilight points, storage, definitions, stack, instructions, components
  return maxp;
}

Bytes os2Table(const TrueTypeFontDesign& design, const std::vector<Glyph>& glyphs,
               const Metrics& m) {
  int sum = 0, count = 0;
  for (const Glyph& g : glyphs) {
    if (g.advance == 0) continue;
    sum += g.advance;
    ++count;
  }
  const bool bold = hasWord(design.style, "Bold");
  const bool italic = hasWord(design.style, "Italic");
  Bytes os2;
  os2.u16(4);  // version
  os2.i16(count == 0 ? 0 : sum / count);
  os2.u16(bold ? 700 : 400);
  os2.u16(5);  // normal width
  os2.u16(0);  // installable embedding
  // Subscript and superscript size and offset, strikeout size and position.
  for (int v : {m.em * 65 / 100, m.em * 6 / 10, 0, m.em * 14 / 100, m.em * 65 / 100, m.em * 6 / 10,
                0, m.em * 48 / 100, m.em * 5 / 100, m.em * 26 / 100}) {
    os2.i16(v);
  }
  os2.i16(0);     // family class
  os2.zeros(10);  // PANOSE: any
  os2.u32(1);     // Unicode ranges: Basic Latin
  os2.zeros(12);
  os2.tag("NONE");  // vendor
  os2.u16(uint16_t((italic ? 0x01 : 0) | (bold ? 0x20 : 0) | (!bold && !italic ? 0x40 : 0)));
  os2.u16(glyphs[1].character);      // first character
  os2.u16(glyphs.back().character);  // last character
  os2.i16(m.ascender);               // typographic ascender, descender, line gap
  os2.i16(m.descender);
  os2.i16(0);
  os2.u16(uint16_t(m.ascender));  // Windows ascent and descent
  os2.u16(uint16_t(-m.descender));
  os2.u32(1);  // code pages: Latin 1
  os2.u32(0);
  os2.i16(m.xHeight);
  os2.i16(m.capHeight);
  os2.u16(0);    // default character: .notdef
  os2.u16(' ');  // break character
  os2.u16(1);    // context
  return os2;
}

Bytes nameTable(const TrueTypeFontDesign& design) {
  const std::string full =
      design.style == "Regular" ? design.family : design.family + " " + design.style;
  std::string postscript;
  for (char c : design.family + "-" + design.style) {
    if (c != ' ') postscript.push_back(c);
  }
  const std::array<std::string, 6> texts{design.family, design.style,    "VelDiag sample: " + full,
                                         full,          "Version 1.000", postscript};

  struct Record {
    uint16_t platform, encoding, language, nameId;
    std::vector<uint8_t> bytes;
  };
  std::vector<Record> records;
  for (uint16_t id = 1; id <= texts.size(); ++id) {
    const std::string& text = texts[id - 1];
    records.push_back({1, 0, 0, id, std::vector<uint8_t>(text.begin(), text.end())});
  }
  for (uint16_t id = 1; id <= texts.size(); ++id) {
    std::vector<uint8_t> utf16;
    for (char c : texts[id - 1]) {
      utf16.push_back(0);
      utf16.push_back(uint8_t(c));
    }
    records.push_back({3, 1, 0x0409, id, std::move(utf16)});
  }

  Bytes name;
  name.u16(0);  // format
  name.u16(uint16_t(records.size()));
  name.u16(uint16_t(6 + 12 * records.size()));  // storage offset
  uint16_t offset = 0;
  for (const Record& r : records) {
    name.u16(r.platform);
    name.u16(r.encoding);
    name.u16(r.language);
    name.u16(r.nameId);
    name.u16(uint16_t(r.bytes.size()));
    name.u16(offset);
    offset = uint16_t(offset + r.bytes.size());
  }
  for (const Record& r : records) name.data.insert(name.data.end(), r.bytes.begin(), r.bytes.end());
  return name;
}

Bytes postTable(const Metrics& m) {
  Bytes post;
  post.u32(0x00030000);
  post.u32(0);           // italic angle
  post.i16(-m.em / 10);  // underline position
  post.i16(m.em / 20);   // underline thickness
  post.u32(0);           // proportional
  post.zeros(16);        // memory hints
  return post;
}

}  // namespace

std::vector<uint8_t> trueTypeFont(const TrueTypeFontDesign& design) {
  Metrics m;
  m.em = design.unitsPerEm;
  m.ascender = m.em * 8 / 10;
  m.descender = -(m.em * 2 / 10);
  m.capHeight = m.em * 7 / 10;
  m.xHeight = m.em / 2;
  const std::vector<Glyph> glyphs = makeGlyphs(design, m);
  m.xMin = m.yMin = 32767;
  m.xMax = m.yMax = -32768;
  for (const Glyph& g : glyphs) {
    if (!g.hasBox) continue;
    m.xMin = std::min(m.xMin, g.xMin);
    m.yMin = std::min(m.yMin, g.yMin);
    m.xMax = std::max(m.xMax, g.xMax);
    m.yMax = std::max(m.yMax, g.yMax);
  }

  std::vector<uint32_t> offsets;
  const Bytes glyf = glyphTable(glyphs, offsets);
  // Sorted by tag, as the directory must be.
  const std::array<std::pair<const char*, Bytes>, 10> tables{{
      {"OS/2", os2Table(design, glyphs, m)},
      {"cmap", cmapTable(glyphs)},
      {"glyf", glyf},
      {"head", headTable(design, m)},
      {"hhea", hheaTable(glyphs, m)},
      {"hmtx", hmtxTable(glyphs)},
      {"loca", locaTable(offsets)},
      {"maxp", maxpTable(glyphs)},
      {"name", nameTable(design)},
      {"post", postTable(m)},
  }};

  Bytes file;
  const uint16_t numTables = uint16_t(tables.size());
  uint16_t entrySelector = 0;
  while ((2u << entrySelector) <= numTables) ++entrySelector;
  const uint16_t searchRange = uint16_t(16u << entrySelector);
  file.u32(0x00010000);
  file.u16(numTables);
  file.u16(searchRange);
  file.u16(entrySelector);
  file.u16(uint16_t(numTables * 16 - searchRange));
  file.zeros(kTableRecordSize * numTables);

  size_t headOffset = 0;
  for (size_t i = 0; i < tables.size(); ++i) {
    const auto& [tag, table] = tables[i];
    const size_t offset = file.data.size();
    file.data.insert(file.data.end(), table.data.begin(), table.data.end());
    file.padTo4();
    const size_t record = kDirectoryHeaderSize + i * kTableRecordSize;
    for (int k = 0; k < 4; ++k) file.data[record + k] = uint8_t(tag[k]);
    // head's checksum is taken with checkSumAdjustment zero, which it still is here.
    file.put32(record + 4, checksum(file.data, offset, table.data.size()));
    file.put32(record + 8, uint32_t(offset));
    file.put32(record + 12, uint32_t(table.data.size()));
    if (std::string_view(tag) == "head") headOffset = offset;
  }
  file.put32(headOffset + kChecksumAdjustmentOffset,
             kChecksumMagic - checksum(file.data, 0, file.data.size()));
  return file.data;
}

}  // namespace veldiag::sample
