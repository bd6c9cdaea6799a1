// The colours the window gives facts and grid rows, as Qt colours.
#pragma once

#include <QColor>
#include <vector>

#include "environment/probe.h"

namespace veldiag::gui {

inline constexpr QRgb kGreen = qRgb(0, 200, 0);
inline constexpr QRgb kRed = qRgb(200, 0, 0);
inline constexpr QRgb kBlue = qRgb(0, 0, 200);
// The two phases of a blinking tab.
inline constexpr QRgb kBlinkRed = qRgb(230, 0, 0);
inline constexpr QRgb kBlinkGrey = qRgb(230, 230, 230);

// WCAG's contrast ratio of two colours, from 1 (the same) to 21 (black on white).
double contrastRatio(const QColor& a, const QColor& b);
// The contrast a caption needs against its background to stay readable (WCAG, large text).
inline constexpr double kReadableContrast = 3.0;
// The grey phase of a blinking caption painted on these backgrounds: kBlinkGrey where it reads
// at kReadableContrast or better against every one of them, else the grey nearest to it that
// does (or, when none does, the grey that reads best against the worst of them).
QColor readableBlinkGrey(const std::vector<QColor>& backgrounds);

// The fact colour as a Qt colour; an invalid QColor for kDefault (the control's own colour).
QColor toQColor(environment::FactColour colour);

}  // namespace veldiag::gui
