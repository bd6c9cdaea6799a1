#include "platform/fonts/font_metrics.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdio>
#include <memory>
#include <system_error>

namespace veldiag::platform {
namespace {

struct ConfigDeleter {
  void operator()(FcConfig* config) const { FcConfigDestroy(config); }
};
struct PatternDeleter {
  void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};
struct LibraryDeleter {
  void operator()(FT_Library library) const { FT_Done_FreeType(library); }
};
struct FaceDeleter {
  void operator()(FT_Face face) const { FT_Done_Face(face); }
};
using ConfigPtr = std::unique_ptr<FcConfig, ConfigDeleter>;
using PatternPtr = std::unique_ptr<FcPattern, PatternDeleter>;
using LibraryPtr = std::unique_ptr<FT_LibraryRec_, LibraryDeleter>;
using FacePtr = std::unique_ptr<FT_FaceRec_, FaceDeleter>;

std::string freeTypeError(const char* what, FT_Error error) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%02X", unsigned(error));
  return std::string(what) + " (FreeType error " + code + ")";
}

std::string codePoint(char32_t c) {
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", unsigned(c));
  return text;
}

bool equalIgnoringCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

// The regular files of folder, by name, so that equal matches fall the same way on every run.
std::vector<std::filesystem::path> fontFilesIn(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> files;
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    // Regular files only (links followed): a pipe or a device would block or never end.
    std::error_code statError;
    if (it->is_regular_file(statError)) files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// The host's configuration with the extra folders' files as application fonts.
ConfigPtr loadConfig(const std::vector<std::filesystem::path>& extraFolders) {
  ConfigPtr config(FcInitLoadConfigAndFonts());
  if (!config) return nullptr;
  for (const auto& folder : extraFolders) {
    for (const auto& file : fontFilesIn(folder)) {
      // Added one by one rather than as a folder: a folder would go through fontconfig's
      // caches (see the header). A file that is no font adds nothing, which is all we want.
      (void)FcConfigAppFontAddFile(config.get(), reinterpret_cast<const FcChar8*>(file.c_str()));
    }
  }
  return config;
}

// Fills file, faceIndex, family and isSubstitute from fontconfig's best match.
Status matchFont(FcConfig* config, const FontRequest& request, FontMeasurement& out) {
  PatternPtr pattern(FcPatternCreate());
  if (!pattern) return Status::ioError("fontconfig could not make a pattern");
  FcPatternAddString(pattern.get(), FC_FAMILY,
                     reinterpret_cast<const FcChar8*>(request.family.c_str()));
  FcPatternAddDouble(pattern.get(), FC_SIZE, request.points);
  FcConfigSubstitute(config, pattern.get(), FcMatchPattern);
  FcDefaultSubstitute(pattern.get());
  FcResult result = FcResultNoMatch;
  PatternPtr match(FcFontMatch(config, pattern.get(), &result));
  if (!match) return Status::notFound("no font matches \"" + request.family + "\"");

  FcChar8* file = nullptr;
  if (FcPatternGetString(match.get(), FC_FILE, 0, &file) != FcResultMatch || file == nullptr ||
      *file == '\0') {
    return Status::notFound("the font matching \"" + request.family + "\" names no file");
  }
  out.file = reinterpret_cast<const char*>(file);
  int index = 0;
  if (FcPatternGetInteger(match.get(), FC_INDEX, 0, &index) == FcResultMatch) out.faceIndex = index;

  out.isSubstitute = true;
  FcChar8* family = nullptr;
  for (int i = 0; FcPatternGetString(match.get(), FC_FAMILY, i, &family) == FcResultMatch; ++i) {
    const std::string name = reinterpret_cast<const char*>(family);
    if (i == 0) out.family = name;
    if (equalIgnoringCase(name, request.family)) {
      out.family = name;
      out.isSubstitute = false;
      break;
    }
  }
  return Status::ok();
}

// Sums the design advances of the text's glyphs in font units; units per em in unitsPerEm.
Status measureFace(const FontMeasurement& match, const std::u32string& text, long& advanceUnits,
                   int& unitsPerEm) {
  FT_Library raw = nullptr;
  if (FT_Error error = FT_Init_FreeType(&raw)) {
    return Status::ioError(freeTypeError("FreeType could not start", error));
  }
  LibraryPtr library(raw);
  FT_Face rawFace = nullptr;
  if (FT_Error error =
          FT_New_Face(library.get(), match.file.c_str(), FT_Long(match.faceIndex), &rawFace)) {
    return Status::corruption(
        freeTypeError(("cannot open " + match.file.string() + " as a font").c_str(), error));
  }
  FacePtr face(rawFace);
  if (!FT_IS_SCALABLE(face.get()) || face->units_per_EM == 0) {
    return Status::unsupported(match.file.string() + " has no outlines to measure");
  }
  unitsPerEm = face->units_per_EM;
  advanceUnits = 0;
  for (char32_t c : text) {
    const FT_UInt glyph = FT_Get_Char_Index(face.get(), FT_ULong(c));
    if (glyph == 0) {
      return Status::notFound(match.file.string() + " has no glyph for " + codePoint(c));
    }
    // Loading the glyph (not just its metrics) refuses an outline the font cannot draw.
    if (FT_Error error = FT_Load_Glyph(face.get(), glyph, FT_LOAD_NO_SCALE)) {
      return Status::corruption(freeTypeError(
          (match.file.string() + ": the glyph for " + codePoint(c) + " cannot be loaded").c_str(),
          error));
    }
    // In font units with FT_LOAD_NO_SCALE.
    advanceUnits += face->glyph->metrics.horiAdvance;
  }
  return Status::ok();
}

}  // namespace

FontMeasurement measureText(const FontRequest& request) {
  FontMeasurement out;
  ConfigPtr config = loadConfig(request.extraFolders);
  if (!config) {
    out.status = Status::ioError("fontconfig could not load the host's font configuration");
    return out;
  }
  out.status = matchFont(config.get(), request, out);
  if (!out.status.isOk()) return out;
  long advanceUnits = 0;
  int unitsPerEm = 0;
  out.status = measureFace(out, request.text, advanceUnits, unitsPerEm);
  if (!out.status.isOk()) return out;
  out.widthTwips = double(advanceUnits) * request.points * 20.0 / double(unitsPerEm);
  return out;
}

}  // namespace veldiag::platform
