// Copying every record of one table into another, field by field by name, as the rebuild does:
// fields the target lacks are dropped, fields the source lacks stay blank, and a matched
// character field that the copy leaves blank gets "0". The pairing of fields by name is made
// once, before the first record.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"
#include "tablestore/engine_session.h"

namespace veldiag::tablestore {

struct CopyReport {
  int32_t copied = 0;                        // records appended to the target
  std::vector<std::string> fieldsDropped;    // source fields the target has no namesake for
  std::vector<std::string> fieldsLeftBlank;  // target fields the source has no namesake for
};

// d4appendStartVB with 0, then d4blank: the table's buffer becomes a new blank record.
int StartBlankRecord(TableHandle table);

// Empties to, then appends one record per record of from, in record order, and reindexes to
// (the code goes to the session's last engine result). Fails (kIoError with the engine's reason)
// when emptying the target, reading a source record or appending fails; the report counts what was
// appended.
Result<CopyReport> CopyRecords(StoreSession& session, TableHandle from, TableHandle to);

}  // namespace veldiag::tablestore
