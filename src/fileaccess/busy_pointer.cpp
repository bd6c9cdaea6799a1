#include "fileaccess/busy_pointer.h"

#include "fileaccess/access_state.h"

namespace veldiag::fileaccess {

namespace {

void showPointer(BusyPointer pointer) {
  if (accessState().busyPointerCallback) accessState().busyPointerCallback(pointer);
}

}  // namespace

void BeginBusy() {
  ++accessState().busyDepth;
  showPointer(BusyPointer::kHourglass);
}

void EndBusy(bool reset) {
  int32_t& depth = accessState().busyDepth;
  if (reset) {
    depth = 0;
  } else if (--depth < 0) {
    depth = 0;
  }
  if (depth == 0) showPointer(BusyPointer::kDefault);
}

int32_t BusyDepth() { return accessState().busyDepth; }

}  // namespace veldiag::fileaccess
