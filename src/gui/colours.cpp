/*
 * Provides the WCAG contrast ratio, the choice of a blink grey that reads well on given
 * backgrounds, and the mapping from the probe's fact colours to the window's RGB constants.
 * readableBlinkGrey scores each of the 256 greys by its worst contrast over all backgrounds and
 * keeps the best one under a preference order.
 */
#include "gui/colours.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace veldiag::gui {

namespace {

// WCAG's relative luminance: the sRGB channels made linear, weighted by the eye's sensitivity.
double luminance(const QColor& colour) {
  auto linear = [](int channel) {
    const double c = channel / 255.0;
    // Below the 0.03928 knee, sRGB is linear (divided by 12.92). Above it, the 2.4 power undoes
    // the gamma curve.
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear(colour.red()) + 0.7152 * linear(colour.green()) +
         0.0722 * linear(colour.blue());
}

}  // namespace

double contrastRatio(const QColor& a, const QColor& b) {
  const double la = luminance(a);
  const double lb = luminance(b);
  // The 0.05 offsets keep the ratio finite for black. For example, white on black gives (1 + 0.05)
  // / (0 + 0.05) = 21.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor readableBlinkGrey(const std::vector<QColor>& backgrounds) {
  auto worst = [&](int level) {
    // 21 is the highest possible ratio, so with no backgrounds every grey counts as readable and
    // the preferred grey wins.
    double least = 21.0;
    for (const QColor& background : backgrounds) {
      least = std::min(least, contrastRatio(QColor(level, level, level), background));
    }
    return least;
  };
  const int preferred = qRed(kBlinkGrey);
  int best = preferred;
  // Starting from the preferred grey keeps it whenever it is readable, because a readable best is
  // replaced only by a strictly nearer level.
  double bestWorst = worst(preferred);
  for (int level = 0; level <= 255; ++level) {
    const double levelWorst = worst(level);
    const bool readable = levelWorst >= kReadableContrast;
    const bool bestReadable = bestWorst >= kReadableContrast;
    // A readable grey nearer the preferred one, or while none reads, the one that reads best.
    if ((readable && (!bestReadable || std::abs(level - preferred) < std::abs(best - preferred))) ||
        (!readable && !bestReadable && levelWorst > bestWorst)) {
      best = level;
      bestWorst = levelWorst;
    }
  }
  return QColor(best, best, best);
}

QColor toQColor(environment::FactColour colour) {
  switch (colour) {
    case environment::FactColour::kGreen:
      return QColor(kGreen);
    case environment::FactColour::kRed:
      return QColor(kRed);
    case environment::FactColour::kBlue:
      return QColor(kBlue);
    case environment::FactColour::kDefault:
      break;
  }
  // kDefault falls through to here and gives an invalid QColor.
  return QColor();
}

}  // namespace veldiag::gui
