#include "fileaccess/busy_pointer.h"

#include <gtest/gtest.h>

#include "fileaccess/access_state.h"

namespace veldiag::fileaccess {
namespace {

TEST(BusyPointerTest, DepthAndPointer) {
  enum Step { kBegin, kEnd, kReset };
  static const struct {
    const char* name;
    std::vector<Step> steps;
    int32_t depth;
    std::vector<BusyPointer> shown;
  } kCases[] = {
      {"begin", {kBegin}, 1, {BusyPointer::kHourglass}},
      {"begin end", {kBegin, kEnd}, 0, {BusyPointer::kHourglass, BusyPointer::kDefault}},
      {"nested keeps the hourglass",
       {kBegin, kBegin, kEnd},
       1,
       {BusyPointer::kHourglass, BusyPointer::kHourglass}},
      {"end at zero stays at zero and restores", {kEnd}, 0, {BusyPointer::kDefault}},
      {"reset from deep",
       {kBegin, kBegin, kBegin, kReset},
       0,
       {BusyPointer::kHourglass, BusyPointer::kHourglass, BusyPointer::kHourglass,
        BusyPointer::kDefault}},
  };
  for (const auto& c : kCases) {
    resetAccessState();
    std::vector<BusyPointer> shown;
    setBusyPointerCallback([&shown](BusyPointer p) { shown.push_back(p); });
    for (Step s : c.steps) {
      if (s == kBegin) BeginBusy();
      if (s == kEnd) EndBusy(false);
      if (s == kReset) EndBusy(true);
    }
    EXPECT_EQ(BusyDepth(), c.depth) << c.name;
    EXPECT_EQ(shown, c.shown) << c.name;
  }
  resetAccessState();
}

TEST(BusyPointerTest, WorksWithoutACallback) {
  resetAccessState();
  BeginBusy();
  EndBusy(false);
  EXPECT_EQ(BusyDepth(), 0);
}

}  // namespace
}  // namespace veldiag::fileaccess
