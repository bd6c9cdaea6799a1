#include "gui/colours.h"

namespace veldiag::gui {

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
  return QColor();
}

}  // namespace veldiag::gui
