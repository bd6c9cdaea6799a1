// The blinking of the tabs that show a problem: every 500 ms the timer tmrBlink turns its phase
// (held in its "Tag" property) between "ON", light grey RGB(230, 230, 230), and "OFF", red
// RGB(230, 0, 0), and paints the caption of every flagged tab in that colour, all in one phase.
// Tabs without a flag are never touched. Flags are only ever raised. The grey phase keeps a
// caption readable: on tab backgrounds where RGB(230, 230, 230) would all but vanish (a light
// style paints tabs in 232 to 255), it is the nearest grey that reads at 3:1 against them.
#pragma once

#include <QColor>
#include <QObject>

#include "gui/fact_label.h"

class QTabBar;
class QTabWidget;
class QTimer;

namespace veldiag::gui {

class TabBlink : public QObject {
  Q_OBJECT

 public:
  // The timer (objectName "tmrBlink") is a child of tabs and runs from now on.
  explicit TabBlink(QTabWidget& tabs);

  void raise(int tab);
  void raise(const TabProblems& flags);
  const TabProblems& flags() const { return m_flags; }
  QTimer& timer() { return *m_timer; }
  // The caption colour of the grey phase on this tab bar's backgrounds (readableBlinkGrey).
  static QColor greyPhaseColour(const QTabBar& bar);

 public slots:
  // One tick of the timer.
  void tick();

 private:
  QTabWidget& m_tabs;
  QTimer* m_timer;
  TabProblems m_flags{};
};

}  // namespace veldiag::gui
