// The rebuild of a table the engine refuses as damaged: the salvage counts its records, the
// originals are backed up (repair_backup.h), a patched copy of the data file is written under a
// "_fix" name, the table is recreated from the product's blank template and every record of the
// copy is copied into it by field name, and the index is rebuilt. A repair that cannot finish
// puts the originals back, so the table is either rebuilt with every whole live record or left
// exactly as it was found. The outcome is kept per table path for the diagnosis to show.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tablestore/engine_session.h"

namespace veldiag::tablestore {

struct RepairOutcome {
  std::string table;             // the path repaired (lower case)
  bool repaired = false;         // the rebuilt table is open and holds every live record
  int32_t recordsFound = 0;      // whole records the salvage counted, deleted ones included
  int32_t liveRecordsFound = 0;  // of those, the live ones
  int32_t recordsCopied = 0;     // records in the rebuilt table
  int32_t recordsLost = 0;       // a record cut short at the end of the file
  std::vector<std::string> fieldsDropped;    // fields of the damaged table the template lacks
  std::vector<std::string> fieldsLeftBlank;  // template fields the damaged table lacked
  std::string backupFolder;        // Windows path text of the backup; "" when none was made
  bool originalsRestored = false;  // a failure after the backup put the originals back
  std::string failure;             // why the repair did not finish; "" when it did
  std::vector<std::string> notes;  // what else the repair met (a missing memo file, ...)
};

// Lower-cases path, rebuilds the table and returns it open with its production index, or
// nullptr when the repair did not finish (the table's files are then as they were found).
TableHandle RepairTable(std::string& path);
TableHandle RepairTable(std::string& path, RepairOutcome* outcome);

// The outcome of the last repair of that table path (compared in lower case).
std::optional<RepairOutcome> lastRepairOutcome(std::string_view path);
// For tests: forgets every kept outcome.
void forgetRepairOutcomes();

}  // namespace veldiag::tablestore
