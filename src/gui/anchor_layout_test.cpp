#include "gui/anchor_layout.h"

#include <gtest/gtest.h>

namespace veldiag::gui {
namespace {

TEST(AnchorLayoutTest, AnchorTextsAreRead) {
  struct Case {
    const char* tag;
    Anchoring anchoring;
  };
  const Case cases[] = {
      {"A{TLBR}", {kTop | kLeft | kBottom | kRight, false, false}},
      {"A{TBLR}", {kTop | kLeft | kBottom | kRight, false, false}},
      {"a{lr}", {kLeft | kRight, false, false}},
      {"A{BR}", {kBottom | kRight, false, false}},
      {"A{BLR}", {kBottom | kLeft | kRight, false, false}},
      {"A{L}", {kLeft, false, false}},
      {"A{CH}", {0, true, false}},
      {"A{CHCV}", {0, true, true}},
      // Only the text inside the braces counts; without "A{" the whole tag does.
      {"TOP A{L} RIGHT", {kLeft, false, false}},
      {"", {0, false, false}},
      {"A{", {0, false, false}},
  };
  for (const Case& c : cases) EXPECT_EQ(parseAnchorText(c.tag), c.anchoring) << c.tag;
}

TEST(AnchorLayoutTest, ControlsFollowTheirAnchorsWhenTheContainerResizes) {
  // Captured in a 400 x 300 container at (10, 20) sized 100 x 50: right offset -290, bottom -230.
  const Rect captured{10, 20, 100, 50};
  struct Case {
    const char* tag;
    int width;
    int height;
    Rect expected;
  };
  const Case cases[] = {
      // Left and right stretch; top and bottom stretch.
      {"A{TLBR}", 600, 500, {10, 20, 300, 250}},
      // Right only keeps its width and moves.
      {"A{BR}", 600, 500, {210, 220, 100, 50}},
      // Left and right stretch horizontally without moving vertically.
      {"A{LR}", 600, 500, {10, 20, 300, 50}},
      {"A{L}", 600, 500, {10, 20, 100, 50}},
      // Centred: (600 - 100) / 2; (500 - 50) / 2 = 225.
      {"A{CHCV}", 600, 500, {250, 225, 100, 50}},
      // Shrinking below the captured size gives 0, never a negative size.
      {"A{TLBR}", 200, 100, {10, 20, 0, 0}},
      {"A{LR}", 50, 300, {10, 20, 0, 50}},
  };
  for (const Case& c : cases) {
    const LayoutRecord record = recordLayout(0, parseAnchorText(c.tag), captured, 400, 300);
    EXPECT_EQ(applyLayout(record, captured, c.width, c.height), c.expected) << c.tag;
  }
}

TEST(AnchorLayoutTest, CentringRoundsHalvesToEven) {
  const LayoutRecord record = recordLayout(0, parseAnchorText("A{CH}"), {0, 0, 10, 10}, 100, 100);
  EXPECT_EQ(applyLayout(record, {0, 0, 10, 10}, 15, 100).left, 2);  // 2.5
  EXPECT_EQ(applyLayout(record, {0, 0, 10, 10}, 17, 100).left, 4);  // 3.5
}

TEST(AnchorLayoutTest, RecordedOffsetsAreAgainstTheContainerAtCapture) {
  const LayoutRecord record =
      recordLayout(3, parseAnchorText("A{BR}"), {10, 20, 100, 50}, 400, 300);
  EXPECT_EQ(record.control, 3);
  EXPECT_EQ(record.left, 10);
  EXPECT_EQ(record.top, 20);
  EXPECT_EQ(record.rightOffset, -290);
  EXPECT_EQ(record.bottomOffset, -230);
}

}  // namespace
}  // namespace veldiag::gui
