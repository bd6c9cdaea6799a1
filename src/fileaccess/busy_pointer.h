// The busy pointer: nested BeginBusy/EndBusy calls keep the hourglass up until the outermost
// work ends. The core has no window, so the pointer is shown through the callback a front end sets
// in the run's AccessState (busyPointerCallback); without one only the depth is kept.
#pragma once

#include <cstdint>

#include "fileaccess/access_state.h"

namespace veldiag::fileaccess {

// BusyDepth + 1; shows the hourglass.
void BeginBusy(AccessState& state);
// With reset, BusyDepth = 0; otherwise BusyDepth - 1, never below 0. At 0 the default pointer
// comes back.
void EndBusy(AccessState& state, bool reset);
int32_t BusyDepth(const AccessState& state);

}  // namespace veldiag::fileaccess
