// The window's anchored layout as plain geometry: each anchored control's edges are captured
// against its container once (the control's anchor text, "A{TLBR}", "A{LR}", "A{BR}" with "CH"
// and "CV" for centring), and applied again whenever the container changes size. The window keeps
// one AnchorLayout and moves its widgets to the rectangles it computes; nothing here knows Qt.
#pragma once

#include <string_view>
#include <vector>

namespace veldiag::gui {

// A control's or container's rectangle in pixels (left, top, width, height).
struct Rect {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  bool operator==(const Rect&) const = default;
};

// The anchor bits: 1 top, 2 bottom, 4 left, 8 right.
enum Anchor : int { kTop = 1, kBottom = 2, kLeft = 4, kRight = 8 };

struct Anchoring {
  int anchors = 0;  // 0: the control keeps its place
  bool centreHorizontally = false;
  bool centreVertically = false;
  bool operator==(const Anchoring&) const = default;
};

// Reads a control's anchor text: upper-cased; the text between "A{" and the next "}" when it holds
// "A{"; "T", "L", "B", "R" anywhere in it set the anchors, "CH" and "CV" the centring.
Anchoring parseAnchorText(std::string_view tag);

// One anchored control as captured.
struct LayoutRecord {
  int control = 0;  // the caller's handle for the control (an index into its own list)
  Anchoring anchoring;
  int left = 0;
  int top = 0;
  int rightOffset = 0;   // (left + width) - container width at capture
  int bottomOffset = 0;  // (top + height) - container height at capture
};

// A record of control at rect inside a container of the given size.
LayoutRecord recordLayout(int control, const Anchoring& anchoring, const Rect& rect,
                          int containerWidth, int containerHeight);

// Where a captured control goes in a container of the given size, from its current rectangle:
// centring first, then top, left, right, bottom; a width or height never below 0.
Rect applyLayout(const LayoutRecord& record, const Rect& current, int containerWidth,
                 int containerHeight);

}  // namespace veldiag::gui
