// The colours the window gives facts and grid rows, as Qt colours.
#pragma once

#include <QColor>

#include "environment/probe.h"

namespace veldiag::gui {

inline constexpr QRgb kGreen = qRgb(0, 200, 0);
inline constexpr QRgb kRed = qRgb(200, 0, 0);
inline constexpr QRgb kBlue = qRgb(0, 0, 200);
// The two phases of a blinking tab.
inline constexpr QRgb kBlinkRed = qRgb(230, 0, 0);
inline constexpr QRgb kBlinkGrey = qRgb(230, 230, 230);

// The fact colour as a Qt colour; an invalid QColor for kDefault (the control's own colour).
QColor toQColor(environment::FactColour colour);

}  // namespace veldiag::gui
