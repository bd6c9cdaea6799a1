// What one rebuild of a damaged table did (table_repair.h), as the session keeps it for the
// check's report.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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

}  // namespace veldiag::tablestore
