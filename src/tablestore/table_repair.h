// The rebuild of a table the engine refuses as damaged: the salvage counts its records, the
// originals are backed up (repair_backup.h), a patched copy of the data file is written under a
// "_fix" name, the table is recreated from the product's blank template and every record of the
// copy is copied into it by field name, and the index is rebuilt. A repair that cannot finish
// puts the originals back, so the table is either rebuilt with every whole live record or left
// exactly as it was found. The session keeps the outcome for the diagnosis to show.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tablestore/engine_session.h"
#include "tablestore/repair_outcome.h"

namespace veldiag::tablestore {

// Lower-cases path, rebuilds the table and returns it open with its production index (registered
// in the session), or nullptr when the repair did not finish (the table's files are then as they
// were found). The outcome goes to the session's record (StoreSession::repairs) and to outcome
// when given.
TableHandle RepairTable(StoreSession& session, std::string& path, RepairOutcome* outcome = nullptr);

}  // namespace veldiag::tablestore
