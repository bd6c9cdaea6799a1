/*
 * Shows probe facts in labels and sets a widget's text colour through its palette. Both the
 * WindowText role used by labels and the Text role used by editable widgets are set, so one call
 * covers either kind.
 */
#include "gui/fact_label.h"

#include <QLabel>
#include <QPalette>

#include "gui/colours.h"

namespace veldiag::gui {

void showFact(QLabel& label, const environment::LabelFact& fact) {
  label.setText(QString::fromStdString(fact.text));
  // kDefault leaves the label's existing colour untouched instead of resetting it.
  if (fact.colour != environment::FactColour::kDefault) setTextColour(label, toQColor(fact.colour));
}

void setTextColour(QWidget& widget, const QColor& colour) {
  QPalette palette = widget.palette();
  // An invalid colour restores the default palette's colour for each role.
  palette.setColor(QPalette::WindowText,
                   colour.isValid() ? colour : QPalette().color(QPalette::WindowText));
  palette.setColor(QPalette::Text, colour.isValid() ? colour : QPalette().color(QPalette::Text));
  widget.setPalette(palette);
}

QColor textColour(const QWidget& widget) { return widget.palette().color(QPalette::WindowText); }

}  // namespace veldiag::gui
