// The product font's check: the advance width of "T" in the product's font "Quenvale" at 12 pt,
// in twips (1 pt = 20 twips), measured as the product's text measurement measures it: the font
// is looked up among the host's fonts and the Wine prefix's drive_c/windows/Fonts, and a family
// that is not installed is measured as the font the host substitutes for it.
#pragma once

#include <string>

namespace veldiag::fileaccess {
struct Installation;
}

namespace veldiag::environment {

inline constexpr const char* kProductFontFamily = "Quenvale";
inline constexpr double kProductFontPoints = 12.0;
// A "T" this wide or wider means the font file is damaged.
inline constexpr double kCorruptWidthTwips = 1000.0;

struct FontCheck {
  bool measured = false;    // false: measuring failed (see error)
  double widthTwips = 0;    // the advance width of "T", unrounded (platform/font_metrics.h)
  std::string file;         // the host path of the font file measured
  std::string family;       // the family of that file
  bool substitute = false;  // the file is not the product's family
  std::string error;        // why measuring failed; "" when measured
  // "CORRUPT" when true, else "OKAY".
  bool corrupt() const { return !measured || widthTwips >= kCorruptWidthTwips; }
};

// Measures "T" in the product font through this installation's Env (the machine's Windows font
// folder, a Wine prefix's, added to the host's fonts).
FontCheck checkFont(const fileaccess::Installation& installation);

}  // namespace veldiag::environment
