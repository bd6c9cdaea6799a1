// The anchored layout on real widgets: each anchored control is captured once against its
// container (the window's central area, a frame or a tab page) with the container's design size,
// and whenever a container changes size its anchored controls are placed again
// (anchor_layout.h computes the rectangles). apply() places every control, in capture order, as
// the window does on every resize and activation.
#pragma once

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QWidget>
#include <string_view>
#include <vector>

#include "gui/anchor_layout.h"

namespace veldiag::gui {

class AnchoredWidgets : public QObject {
  Q_OBJECT

 public:
  explicit AnchoredWidgets(QObject* parent = nullptr);

  // Captures control (its current geometry) against its parent of the given size. A control
  // without a parent, or whose anchor text names no edge, is not anchored.
  void capture(QWidget& control, std::string_view anchorText, QSize containerSize);
  // Places every captured control in its container's current size.
  void apply();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void applyIn(const QObject* container);
  void place(const LayoutRecord& record);

  std::vector<QPointer<QWidget>> m_controls;
  std::vector<LayoutRecord> m_records;
};

}  // namespace veldiag::gui
