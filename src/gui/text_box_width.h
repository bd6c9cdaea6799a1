// FitTextBoxWidth and the placement of a control beside a text box: a folder text box is made as
// wide as its text in its own font plus 16 pixels, and the control that follows it (its "Find
// Target" button, the "INVALID" mark) is placed 8 pixels to its right.
#pragma once

class QLineEdit;
class QWidget;

namespace veldiag::gui {

void fitTextBoxWidth(QLineEdit& textBox);
// Moves control so that its left edge is 8 pixels right of textBox's right edge.
void placeRightOf(QWidget& control, const QLineEdit& textBox);

}  // namespace veldiag::gui
