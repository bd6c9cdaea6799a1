/*
 * Computes anchored control geometry in three steps. parseAnchorText turns a control's tag into
 * anchor bits and centring flags. recordLayout captures the control's left and top and its right
 * and bottom distances from the container's edges. applyLayout rebuilds a rectangle for a new
 * container size from that record and the control's current rectangle. The offsets are only
 * meaningful against the container size at capture, and are negative when the control ends inside
 * the container.
 */
#include "gui/anchor_layout.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "base/text.h"

namespace veldiag::gui {
namespace {

// Half of an odd difference goes to the even neighbour, as the window's own rounding does.
int halfRounded(int difference) {
  // std::nearbyint in the default rounding mode rounds halves to even: a difference of 5 gives 2,
  // one of 7 gives 4.
  return static_cast<int>(std::nearbyint(static_cast<double>(difference) / 2.0));
}

// The edge primitive: the top or left edge moves, growing the size by the distance it moved so the
// opposite edge stays; the size never goes below 0.
void moveLeadingEdge(int& position, int& size, int value) {
  // Top 20, height 50, moved to 10 gives height 60; moved to 80 gives max(0, -10) = 0.
  size = std::max(0, size + (position - value));
  position = value;
}

}  // namespace

Anchoring parseAnchorText(std::string_view tag) {
  std::string text = toUpper(tag);
  if (size_t open = text.find("A{"); open != std::string::npos) {
    // With no closing brace, all the text after "A{" is used.
    size_t close = text.find('}', open + 2);
    text = text.substr(open + 2, close == std::string::npos ? std::string::npos : close - open - 2);
  }
  Anchoring parsed;
  // Letters are searched anywhere in the text, so their order in the tag does not matter.
  if (text.find('T') != std::string::npos) parsed.anchors |= kTop;
  if (text.find('L') != std::string::npos) parsed.anchors |= kLeft;
  if (text.find('B') != std::string::npos) parsed.anchors |= kBottom;
  if (text.find('R') != std::string::npos) parsed.anchors |= kRight;
  parsed.centreHorizontally = text.find("CH") != std::string::npos;
  parsed.centreVertically = text.find("CV") != std::string::npos;
  return parsed;
}

LayoutRecord recordLayout(int control, const Anchoring& anchoring, const Rect& rect,
                          int containerWidth, int containerHeight) {
  LayoutRecord record;
  record.control = control;
  record.anchoring = anchoring;
  record.left = rect.left;
  record.top = rect.top;
  // Left 10 and width 100 in a 400-wide container give 10 + 100 - 400 = -290.
  record.rightOffset = rect.left + rect.width - containerWidth;
  record.bottomOffset = rect.top + rect.height - containerHeight;
  return record;
}

Rect applyLayout(const LayoutRecord& record, const Rect& current, int containerWidth,
                 int containerHeight) {
  Rect r = current;
  const int anchors = record.anchoring.anchors;
  // Centring runs first, so a side anchor given as well overrides it.
  if (record.anchoring.centreHorizontally) r.left = halfRounded(containerWidth - r.width);
  if (record.anchoring.centreVertically) r.top = halfRounded(containerHeight - r.height);
  if (anchors & kTop) moveLeadingEdge(r.top, r.height, record.top);
  if (anchors & kLeft) moveLeadingEdge(r.left, r.width, record.left);
  if (anchors & kRight) {
    const int target = containerWidth + record.rightOffset;
    if (anchors & kLeft) {
      // Both sides anchored: the left edge stays and the width stretches to the right target, e.g.
      // 600 - 290 - 10 = 300.
      r.width = std::max(0, target - r.left);
    } else {
      // Right only: the width is kept and the control moves, e.g. 600 - 290 - 100 = 210.
      r.left = target - r.width;
    }
  }
  if (anchors & kBottom) {
    // The bottom edge follows the same rules; in a 500-high container the target is 500 - 230 =
    // 270.
    const int target = containerHeight + record.bottomOffset;
    if (anchors & kTop) {
      r.height = std::max(0, target - r.top);
    } else {
      r.top = target - r.height;
    }
  }
  return r;
}

}  // namespace veldiag::gui
