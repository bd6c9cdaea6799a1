// Text measurement in a named font family, as an application's text measurement on this host
// sees it: fontconfig picks the font file (a family that is not installed is substituted the way
// the host's font configuration substitutes it) and FreeType reads the glyphs' advance widths.
//
// Each call builds a fontconfig configuration of its own from the host's configuration files and
// adds the font files of the extra folders to it as application fonts, so nothing leaks from one
// call to the next or into other users of fontconfig in the process. The extra folders' files are
// scanned afresh on each call, file by file: fontconfig's folder caches are neither read nor
// written for them, so no cache file is left in those folders or elsewhere for them, and a stale
// cache (a file replaced within one tick of the folder's time stamp) cannot stand in for the file
// as it is now. The host's own font folders go through fontconfig's caches as usual.
//
// The width is the sum of the glyphs' design advances (the horizontal metrics, unhinted, without
// kerning) scaled to the em: advance units x points x 20 / units per em, in twips (1 pt = 20
// twips). It is not rounded: no device resolution takes part, so 4166 units at 1000 per em and
// 12 pt measure 999.84 twips and 5000 units at 1200 per em exactly 1000.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "base/status.h"

namespace veldiag::platform {

struct FontRequest {
  std::string family;
  double points = 12;
  // Host folders whose regular files (not their subfolders) are offered as fonts besides the
  // host's; files that are not fonts are passed over.
  std::vector<std::filesystem::path> extraFolders;
  // The text to measure, as Unicode code points.
  std::u32string text;
};

struct FontMeasurement {
  // kOk: widthTwips holds the width. Otherwise why there is none:
  //  - kIoError: fontconfig could not load the host's configuration;
  //  - kNotFound: no font matched, the match names no file, or the font has no glyph for one of
  //    the characters;
  //  - kCorruption: FreeType cannot open the file as a font or cannot load one of the glyphs;
  //  - kUnsupported: the font has no outlines (a bitmap font), so it has no design advances.
  Status status;
  std::filesystem::path file;  // the font file matched; empty when none was
  int faceIndex = 0;           // the face within that file
  // The matched font's family: the one equal to the request where it has several names.
  std::string family;
  // True when none of the matched font's family names equals the request (letter case aside).
  bool isSubstitute = false;
  double widthTwips = 0;
};

FontMeasurement measureText(const FontRequest& request);

}  // namespace veldiag::platform
