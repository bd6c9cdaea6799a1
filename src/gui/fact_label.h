// How the window shows one fact in a label: SetLabel, the coloured yes/no display of the General
// Information tab (green when good, red when bad with the tab's problem flag raised, blue for a
// neutral fact), and the display of a fact the probe already coloured.
#pragma once

#include <QColor>
#include <QString>
#include <array>

#include "environment/probe.h"

class QLabel;
class QWidget;

namespace veldiag::gui {

// One problem flag per tab (General Information, Folders, Databases, System Files); flags are
// only ever raised.
using TabProblems = std::array<bool, 4>;

// The fact's text, in its colour (kDefault leaves the label's own colour).
void showFact(QLabel& label, const environment::LabelFact& fact);

// The widget's text colour; an invalid colour gives it back its style's colour.
void setTextColour(QWidget& widget, const QColor& colour);
QColor textColour(const QWidget& widget);

}  // namespace veldiag::gui
