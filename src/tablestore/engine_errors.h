// Clearing the engine's pending error before an open, shared by the open and the salvage: an
// error left over from an earlier call must not be taken for the outcome of the next one.
#pragma once

#include "dbf/engine.h"

namespace veldiag::tablestore {

// Reads and clears the pending code; while it is non-zero and fewer than 3 reads were made,
// switches the error display on and reads again.
void clearPendingEngineErrors(dbf::Engine& engine);

}  // namespace veldiag::tablestore
