#include "gui/anchor_layout.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace veldiag::gui {
namespace {

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// Half of an odd difference goes to the even neighbour, as the window's own rounding does.
int halfRounded(int difference) {
  return static_cast<int>(std::nearbyint(static_cast<double>(difference) / 2.0));
}

// The edge primitive: the top or left edge moves, growing the size by the distance it moved so the
// opposite edge stays; the size never goes below 0.
void moveLeadingEdge(int& position, int& size, int value) {
  size = std::max(0, size + (position - value));
  position = value;
}

}  // namespace

AnchorSpec parseAnchorSpec(std::string_view tag) {
  std::string spec = upper(tag);
  if (size_t open = spec.find("A{"); open != std::string::npos) {
    size_t close = spec.find('}', open + 2);
    spec = spec.substr(open + 2, close == std::string::npos ? std::string::npos : close - open - 2);
  }
  AnchorSpec parsed;
  if (spec.find('T') != std::string::npos) parsed.anchors |= kTop;
  if (spec.find('L') != std::string::npos) parsed.anchors |= kLeft;
  if (spec.find('B') != std::string::npos) parsed.anchors |= kBottom;
  if (spec.find('R') != std::string::npos) parsed.anchors |= kRight;
  parsed.centreHorizontally = spec.find("CH") != std::string::npos;
  parsed.centreVertically = spec.find("CV") != std::string::npos;
  return parsed;
}

LayoutRecord recordLayout(int control, const AnchorSpec& spec, const Rect& rect, int containerWidth,
                          int containerHeight) {
  LayoutRecord record;
  record.control = control;
  record.spec = spec;
  record.left = rect.left;
  record.top = rect.top;
  record.rightOffset = rect.left + rect.width - containerWidth;
  record.bottomOffset = rect.top + rect.height - containerHeight;
  return record;
}

Rect applyLayout(const LayoutRecord& record, const Rect& current, int containerWidth,
                 int containerHeight) {
  Rect r = current;
  const int anchors = record.spec.anchors;
  if (record.spec.centreHorizontally) r.left = halfRounded(containerWidth - r.width);
  if (record.spec.centreVertically) r.top = halfRounded(containerHeight - r.height);
  if (anchors & kTop) moveLeadingEdge(r.top, r.height, record.top);
  if (anchors & kLeft) moveLeadingEdge(r.left, r.width, record.left);
  if (anchors & kRight) {
    const int target = containerWidth + record.rightOffset;
    if (anchors & kLeft) {
      r.width = std::max(0, target - r.left);
    } else {
      r.left = target - r.width;
    }
  }
  if (anchors & kBottom) {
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
