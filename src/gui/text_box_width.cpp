/*
 * Sizes a text box to its text's pixel width in its own font plus 16 pixels, and places a control
 * 8 pixels to its right.
 */
#include "gui/text_box_width.h"

#include <QFontMetrics>
#include <QLineEdit>

namespace veldiag::gui {

namespace {
constexpr int kTextBoxSpacePx = 16;
constexpr int kBesideGapPx = 8;
}  // namespace

void fitTextBoxWidth(QLineEdit& textBox) {
  const int width = QFontMetrics(textBox.font()).horizontalAdvance(textBox.text());
  // Only the width changes; an empty text still leaves a 16-pixel box.
  textBox.resize(width + kTextBoxSpacePx, textBox.height());
}

void placeRightOf(QWidget& control, const QLineEdit& textBox) {
  control.move(textBox.x() + textBox.width() + kBesideGapPx, control.y());
}

}  // namespace veldiag::gui
