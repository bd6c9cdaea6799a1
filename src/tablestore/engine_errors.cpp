// See engine_errors.h.
#include "tablestore/engine_errors.h"

#include "dbf/engine.h"

namespace veldiag::tablestore {

// At most three reads in all, the first included; a code still pending after the third read is
// given up on without a report.
void clearPendingEngineErrors(dbf::Engine& engine) {
  int code = engine.errorCode(0);
  for (int attempts = 1; code != 0 && attempts < 3; ++attempts) {
    engine.setErrOff(false);
    code = engine.errorCode(0);
  }
}

}  // namespace veldiag::tablestore
