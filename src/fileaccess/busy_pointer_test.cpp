/*
 * Checks the depth and the sequence of pointers shown for runs of begin, end and reset, recording
 * each callback call in order. It also checks that the calls work with no callback set.
 */
#include "fileaccess/busy_pointer.h"

#include <gtest/gtest.h>

#include "fileaccess/access_state.h"
#include "platform/testing/test_env.h"

namespace veldiag::fileaccess {
namespace {

// In "nested keeps the hourglass", the inner end leaves the depth at 1, so no default is shown.
// Each begin shows the hourglass again, even when it is already up.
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
  // Each case starts from a fresh state at depth 0, so no depth carries over between cases.
  for (const auto& c : kCases) {
    AccessState state(platform::testing::systemEnv());
    std::vector<BusyPointer> shown;
    state.busyPointerCallback = [&shown](BusyPointer p) { shown.push_back(p); };
    for (Step s : c.steps) {
      if (s == kBegin) BeginBusy(state);
      if (s == kEnd) EndBusy(state, false);
      if (s == kReset) EndBusy(state, true);
    }
    EXPECT_EQ(BusyDepth(state), c.depth) << c.name;
    EXPECT_EQ(shown, c.shown) << c.name;
  }
}

// With no callback set, begin and end must still return the depth to 0 without calling anything.
TEST(BusyPointerTest, WorksWithoutACallback) {
  AccessState state(platform::testing::systemEnv());
  BeginBusy(state);
  EndBusy(state, false);
  EXPECT_EQ(BusyDepth(state), 0);
}

}  // namespace
}  // namespace veldiag::fileaccess
