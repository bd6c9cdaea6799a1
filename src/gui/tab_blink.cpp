/*
 * Makes flagged tabs blink. A timer owned by the tab widget calls tick every 500 ms; tick flips a
 * phase kept as a string property on the timer and paints the titles of flagged tabs grey and red
 * in turn. Flags are set through either raise overload. The grey comes from the tab bar's palette
 * so that it stays readable.
 */
#include "gui/tab_blink.h"

#include <QTabBar>
#include <QTabWidget>
#include <QTimer>

#include "gui/colours.h"

namespace veldiag::gui {

namespace {
constexpr int kBlinkIntervalMs = 500;
constexpr const char* kPhaseProperty = "Tag";
}  // namespace

QColor TabBlink::greyPhaseColour(const QTabBar& bar) {
  // The colours a style paints tabs with, selected or not, in a light or a dark scheme.
  const QPalette& palette = bar.palette();
  return readableBlinkGrey({palette.color(QPalette::Window), palette.color(QPalette::Button),
                            palette.color(QPalette::Base), palette.color(QPalette::Light),
                            palette.color(QPalette::Midlight)});
}

TabBlink::TabBlink(QTabWidget& tabs) : QObject(&tabs), m_tabs(tabs), m_timer(new QTimer(&tabs)) {
  m_timer->setObjectName("tmrBlink");
  m_timer->setInterval(kBlinkIntervalMs);
  m_timer->setProperty(kPhaseProperty, QString());
  connect(m_timer, &QTimer::timeout, this, &TabBlink::tick);
  m_timer->start();
}

void TabBlink::raise(int tab) { m_flags.at(size_t(tab)) = true; }

void TabBlink::raise(const TabProblems& flags) {
  // Flags are ORed, so a raise never lowers a flag that is already set.
  for (size_t i = 0; i < flags.size(); ++i) m_flags[i] = m_flags[i] || flags[i];
}

void TabBlink::tick() {
  QColor colour;
  // The starting phase is neither ON nor OFF, so the first tick paints grey.
  if (m_timer->property(kPhaseProperty).toString() != "ON") {
    m_timer->setProperty(kPhaseProperty, QString("ON"));
    colour = greyPhaseColour(*m_tabs.tabBar());
  } else {
    m_timer->setProperty(kPhaseProperty, QString("OFF"));
    colour = QColor(kBlinkRed);
  }
  // Only tabs that exist and have a flag are touched; unflagged tabs keep their colour.
  for (int i = 0; i < m_tabs.count() && i < int(m_flags.size()); ++i) {
    if (m_flags[size_t(i)]) m_tabs.tabBar()->setTabTextColor(i, colour);
  }
}

}  // namespace veldiag::gui
