/*
 * Keeps anchored controls placed as their containers change size. capture turns a control's
 * current geometry, its anchor text and its container's design size into a LayoutRecord and
 * installs this object as an event filter on the control's parent. After that, a Resize of a
 * watched container places only that container's controls, while apply() places every control.
 * m_records and m_controls grow together, and each record's control field is its index in
 * m_controls. QPointer turns a deleted control into null, and place() skips it.
 */
#include "gui/anchored_widgets.h"

#include <QEvent>

namespace veldiag::gui {

AnchoredWidgets::AnchoredWidgets(QObject* parent) : QObject(parent) {}

void AnchoredWidgets::capture(QWidget& control, std::string_view anchorText, QSize containerSize) {
  QWidget* container = control.parentWidget();
  Anchoring anchoring = parseAnchorText(anchorText);
  // Nothing is recorded for a control without a parent or without anchors, so no index is used up
  // and the two vectors stay aligned.
  if (!container || anchoring.anchors == 0) return;
  const QRect g = control.geometry();
  // The record's index is the position the control is about to take in m_controls.
  m_records.push_back(recordLayout(int(m_controls.size()), anchoring,
                                   Rect{g.x(), g.y(), g.width(), g.height()}, containerSize.width(),
                                   containerSize.height()));
  m_controls.emplace_back(&control);
  // Several controls may share one container; the filter is installed for each of them.
  container->installEventFilter(this);
}

void AnchoredWidgets::apply() {
  for (const LayoutRecord& record : m_records) place(record);
}

bool AnchoredWidgets::eventFilter(QObject* watched, QEvent* event) {
  // Returning the base result lets the Resize reach the container as usual; the filter only
  // watches.
  if (event->type() == QEvent::Resize) applyIn(watched);
  return QObject::eventFilter(watched, event);
}

void AnchoredWidgets::applyIn(const QObject* container) {
  for (const LayoutRecord& record : m_records) {
    const QWidget* control = m_controls[size_t(record.control)];
    if (control && control->parentWidget() == container) place(record);
  }
}

void AnchoredWidgets::place(const LayoutRecord& record) {
  QWidget* control = m_controls[size_t(record.control)];
  if (!control || !control->parentWidget()) return;
  const QRect g = control->geometry();
  const QSize container = control->parentWidget()->size();
  Rect to = applyLayout(record, Rect{g.x(), g.y(), g.width(), g.height()}, container.width(),
                        container.height());
  QRect target(to.left, to.top, to.width, to.height);
  // setGeometry is called only when the computed rectangle differs from the current one.
  if (target != g) control->setGeometry(target);
}

}  // namespace veldiag::gui
