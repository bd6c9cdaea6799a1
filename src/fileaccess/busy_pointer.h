// The busy pointer: nested BeginBusy/EndBusy calls keep the hourglass up until the outermost
// work ends. The core has no window, so the pointer is shown through the callback a front end sets
// with setBusyPointerCallback (access_state.h); without one only the depth is kept.
#pragma once

#include <cstdint>

namespace veldiag::fileaccess {

// BusyDepth + 1; shows the hourglass.
void BeginBusy();
// With reset, BusyDepth = 0; otherwise BusyDepth - 1, never below 0. At 0 the default pointer
// comes back.
void EndBusy(bool reset);
int32_t BusyDepth();

}  // namespace veldiag::fileaccess
