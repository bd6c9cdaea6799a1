// Finishing or undoing a repair that a crash or power loss interrupted, before the table is
// checked again. An unfinished manifest tells how far the repair got: before its state says
// rebuilt, the originals are put back from the backup; after it, only the "_fix" temporaries
// are removed. "_fix" files that no manifest explains are left alone, unless the table itself is
// missing, in which case the patched copy is the only copy and takes the table's place.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"
#include "fileaccess/installation.h"

namespace veldiag::tablestore {

struct RecoveryAction {
  std::string table;   // host path of the table's .dbf
  std::string action;  // "restored", "completed", "moved back", "closed" (nothing to undo)
  Status status;       // a failure leaves the manifest unfinished for the next run
};

// Recovers the table at this Windows path when "_fix" files lie beside it or the table is
// missing, or always with evenWithoutLeftovers (the repair does that before it starts, to close
// what an earlier run left unfinished). Cheap when nothing is left (four file lookups). Returns
// what was done.
std::vector<RecoveryAction> recoverTable(const fileaccess::Installation& installation,
                                         std::string_view path, bool evenWithoutLeftovers = false);

// Recovers every unfinished repair of a table in or below folder (Windows path text), and every
// table there with "_fix" files beside it.
std::vector<RecoveryAction> RecoverInterruptedRepairs(const fileaccess::Installation& installation,
                                                      std::string_view folder);

}  // namespace veldiag::tablestore
