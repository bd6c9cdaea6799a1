/*
 * Counts nested busy work in the run's AccessState and reports the pointer to show through the
 * front end's callback, when one is set.
 */
#include "fileaccess/busy_pointer.h"

#include "fileaccess/access_state.h"

namespace veldiag::fileaccess {

namespace {

// With no callback nothing is shown, but the depth is still kept.
void showPointer(const AccessState& state, BusyPointer pointer) {
  if (state.busyPointerCallback) state.busyPointerCallback(pointer);
}

}  // namespace

void BeginBusy(AccessState& state) {
  ++state.busyDepth;
  showPointer(state, BusyPointer::kHourglass);
}

// Reset drops all nesting at once, and an unmatched end is clamped at 0. Every return to 0, reset
// or clamped, shows the default pointer.
void EndBusy(AccessState& state, bool reset) {
  int32_t& depth = state.busyDepth;
  if (reset) {
    depth = 0;
  } else if (--depth < 0) {
    depth = 0;
  }
  if (depth == 0) showPointer(state, BusyPointer::kDefault);
}

int32_t BusyDepth(const AccessState& state) { return state.busyDepth; }

}  // namespace veldiag::fileaccess
