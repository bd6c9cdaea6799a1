/*
 * Checks trueTypeFont() output against outside readers and against itself. Each design in kFonts
 * is written to one file in a test folder and read by fc-query for its family, style, weight,
 * slant and character set. It is also read by a Python fontTools script that loads every table,
 * prints the names, cmap subtables, counts and advances, and recomputes the checksum adjustment.
 * Each tool test skips when its program is missing. The last test needs no tools: the same design
 * must give the same bytes, and a one-unit change in the T advance must change them.
 */
#include "sample/truetype_writer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/testing/command_output.h"
#include "platform/testing/test_folder.h"

namespace veldiag::sample {
namespace {

using platform::testing::commandOutput;

// Builds a design from all four fields in one expression, as the kFonts initializers need.
TrueTypeFontDesign design(std::string family, std::string style, uint16_t unitsPerEm,
                          uint16_t advanceOfT) {
  TrueTypeFontDesign s;
  s.family = std::move(family);
  s.style = std::move(style);
  s.unitsPerEm = unitsPerEm;
  s.advanceOfT = advanceOfT;
  return s;
}

// The fonts the sample and the font check's tests write, and the limits of the format.
const struct {
  // Streamed after each failed expectation to tell the cases apart.
  const char* name;
  TrueTypeFontDesign font;
} kFonts[] = {
    {"default", TrueTypeFontDesign{}},
    {"T of exactly 1000 twips", design("Quenvale", "Regular", 1200, 5000)},
    {"T 32 ems wide", design("Quenvale", "Regular", 1000, 32767)},
    {"T without width", design("Quenvale", "Regular", 1000, 0)},
    {"smallest em", design("Quenvale", "Regular", 16, 10)},
    {"largest em", design("Quenvale", "Regular", 16384, 9830)},
    {"two-word family, bold italic", design("Quenvale Sans", "Bold Italic", 2048, 1229)},
};

std::string weightOf(const std::string& style) {
  // The expected strings are what fc-query prints: weight 200 for a style containing Bold,
  // otherwise 80, and slant 100 for Italic, otherwise 0.
  return style.find("Bold") != std::string::npos ? "200" : "80";  // fontconfig's scale
}
std::string slantOf(const std::string& style) {
  return style.find("Italic") != std::string::npos ? "100" : "0";
}

class TrueTypeWriterToolTest : public ::testing::Test {
 protected:
  std::string write(const TrueTypeFontDesign& font) {
    const std::vector<uint8_t> bytes = trueTypeFont(font);
    // Every case writes the same file name, so each write replaces the previous case's font.
    const auto path = m_tree / "font.ttf";
    platform::testing::writeBytes(path, std::string(bytes.begin(), bytes.end()));
    return path.string();
  }
  static bool succeeds(const std::string& command) {
    // Output is discarded and only a zero exit status counts, which serves both for probing a tool
    // and for running one.
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
  }
  platform::testing::TestFolder m_tree;
};

TEST_F(TrueTypeWriterToolTest, FontconfigReadsFamilyStyleAndCharacters) {
  if (!succeeds("command -v fc-query")) GTEST_SKIP() << "fc-query (fontconfig) is not installed";
  for (const auto& c : kFonts) {
    const std::string path = write(c.font);
    const std::string full =
        c.font.style == "Regular" ? c.font.family : c.font.family + " " + c.font.style;
    // The expected charset lists the nine characters of kTrueTypeFontCharacters as hex code
    // points, with the adjacent u and v shown as the range 75-76.
    EXPECT_EQ(commandOutput("fc-query -f '%{family}|%{style}|%{fullname}|%{fontformat}|%{weight}|"
                            "%{slant}|%{scalable}|%{charset}\\n' '" +
                            path + "' 2>&1"),
              c.font.family + "|" + c.font.style + "|" + full + "|TrueType|" +
                  weightOf(c.font.style) + "|" + slantOf(c.font.style) +
                  "|True|20 51 54 61 65 6c 6e 75-76\n")
        << c.name;
  }
}

// fontTools decompiles every table, refuses a table whose checksum is wrong, and gives the
// names, metrics and character map; the file's checksum adjustment is computed here apart.
TEST_F(TrueTypeWriterToolTest, FontToolsReadsEveryTableWithItsChecksum) {
  // Debian's python3-fonttools lives beside the system interpreter, not necessarily the first
  // python3 on the PATH.
  std::string python;
  for (const char* candidate : {"/usr/bin/python3", "python3"}) {
    if (succeeds(std::string(candidate) + " -c 'import fontTools.ttLib'")) {
      python = candidate;
      break;
    }
  }
  if (python.empty()) GTEST_SKIP() << "python3-fonttools is not installed";
  // Indexing every tag forces each table to load. The tail finds the head record in the directory
  // by searching from byte 12, past the directory header. It reads the table offset at record+8,
  // zeroes the four checkSumAdjustment bytes at o+8, sums the file as 32-bit words modulo 2^32 and
  // compares.
  const std::string script =
      "import sys,struct\n"
      "from fontTools.ttLib import TTFont\n"
      "f=TTFont(sys.argv[1],checkChecksums=2)\n"
      "for t in sorted(f.keys()): f[t]\n"
      "print(' '.join(sorted(f.reader.keys())))\n"
      "n=f['name']\n"
      "for i in (1,2,4): print(n.getName(i,1,0,0), '/', n.getName(i,3,1,0x409))\n"
      "cmap=f['cmap']\n"
      "print(sorted((t.platformID,t.platEncID,t.format) for t in cmap.tables))\n"
      "m=cmap.getBestCmap()\n"
      "print(f['head'].unitsPerEm, f['maxp'].numGlyphs, f['OS/2'].version, f['post'].formatType)\n"
      "print(' '.join('%s=%d' % (chr(c),f['hmtx'][g][0]) for c,g in sorted(m.items())))\n"
      "d=open(sys.argv[1],'rb').read()\n"
      "h=d.find(b'head',12)\n"
      "o=struct.unpack('>I',d[h+8:h+12])[0]\n"
      "z=d[:o+8]+bytes(4)+d[o+12:]\n"
      "s=sum(struct.unpack('>%dI' % (len(z)//4),z)) & 0xFFFFFFFF\n"
      "print(f['head'].checkSumAdjustment == (0xB1B0AFBA - s) & 0xFFFFFFFF, len(d) % 4)\n";
  for (const auto& c : kFonts) {
    const std::string path = write(c.font);
    const std::string full =
        c.font.style == "Regular" ? c.font.family : c.font.family + " " + c.font.style;
    // Every glyph but T advances half an em by integer division: 2048 units give 1024, and 16 give
    // 8.
    const std::string half = std::to_string(c.font.unitsPerEm / 2);
    std::string advances;
    // The character string is already in code point order, so building the expected advances from
    // it matches the script's sorted cmap items.
    for (const char* ch = kTrueTypeFontCharacters; *ch != '\0'; ++ch) {
      advances += std::string(advances.empty() ? "" : " ") + *ch + "=" +
                  (*ch == 'T' ? std::to_string(c.font.advanceOfT) : half);
    }
    // Expected: the ten table tags, name IDs 1, 2 and 4 equal in the Macintosh and Windows
    // records, both cmap subtables in format 4, and 10 glyphs (.notdef plus nine characters). Then
    // OS/2 version 4, post format 3.0, the advances, a true checksum check and a length that is a
    // multiple of 4.
    EXPECT_EQ(commandOutput(python + " -c \"" + script + "\" '" + path + "' 2>&1"),
              "OS/2 cmap glyf head hhea hmtx loca maxp name post\n" + c.font.family + " / " +
                  c.font.family + "\n" + c.font.style + " / " + c.font.style + "\n" + full + " / " +
                  full + "\n[(0, 3, 4), (3, 1, 4)]\n" + std::to_string(c.font.unitsPerEm) +
                  " 10 4 3.0\n" + advances + "\nTrue 0\n")
        << c.name;
  }
}

TEST(TrueTypeWriterTest, SameDesignSameBytes) {
  for (const auto& c : kFonts) {
    EXPECT_EQ(trueTypeFont(c.font), trueTypeFont(c.font)) << c.name;
  }
  // The two designs differ only in the T advance, so equal outputs would mean the width does not
  // reach the file.
  EXPECT_NE(trueTypeFont(design("Quenvale", "Regular", 1000, 600)),
            trueTypeFont(design("Quenvale", "Regular", 1000, 601)));
}

}  // namespace
}  // namespace veldiag::sample
