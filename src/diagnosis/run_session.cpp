// See run_session.h.
#include "diagnosis/run_session.h"

#include "diagnosis/table_checks.h"

namespace veldiag::diagnosis {

// The store's mode follows readOnly, and each run builds its own check objects, so findings stay
// with this run.
RunSession::RunSession(fileaccess::Installation installation, bool readOnly)
    : store(std::move(installation),
            readOnly ? tablestore::StoreMode::kReadOnly : tablestore::StoreMode::kWriting),
      validators(MakeValidators()) {}

}  // namespace veldiag::diagnosis
