// The record copy of the rebuild; see record_copy.h.
#include "tablestore/record_copy.h"

#include "base/text.h"
#include "dbf/codes.h"
#include "tablestore/field_routines.h"
#include "tablestore/table_open.h"

namespace veldiag::tablestore {
namespace {

// The message is the step name, then the engine code's name, then the table's last reason.
Status engineFailure(TableHandle table, int code, const char* what) {
  return Status::ioError(std::string(what) + ": " + dbf::codeName(code) + " " +
                         table->lastStatus().reason);
}

}  // namespace

int StartBlankRecord(TableHandle table) {
  if (table == nullptr) return dbf::kErrClosed;
  // The buffer is blanked even when the append start failed; the caller decides on the returned
  // code.
  int rc = table->appendStart(false);
  table->blank();
  return rc;
}

Result<CopyReport> CopyRecords(StoreSession& session, TableHandle from, TableHandle to) {
  if (from == nullptr || to == nullptr) return Status::invalidArgument("no table to copy");
  CopyReport report;
  struct Pair {
    dbf::Field* source;
    dbf::Field* target;
    bool targetIsCharacter;
  };
  std::vector<Pair> pairs;
  // Fields are numbered from 1. Source fields with no namesake in the target are listed in source
  // order.
  for (int i = 1; i <= from->numFields(); ++i) {
    dbf::Field* source = from->field(i);
    dbf::Field* target = to->field(source->name());
    if (target == nullptr) {
      report.fieldsDropped.emplace_back(source->name());
      continue;
    }
    // Whether the target is a character field is decided once here, not on every record.
    pairs.push_back({source, target, target->type() == 'C'});
  }
  for (int i = 1; i <= to->numFields(); ++i) {
    dbf::Field* target = to->field(i);
    // A second pass lists the target-only fields; it does not affect the copy.
    if (from->field(target->name()) == nullptr) report.fieldsLeftBlank.emplace_back(target->name());
  }

  // The target is emptied before any record goes in, so an earlier content never mixes with the
  // copy.
  if (int rc = EmptyTable(to); rc != dbf::kOk) return engineFailure(to, rc, "emptying the target");
  (void)from->tagSelect(nullptr);  // record order needs no index
  int rc = from->top();
  // The loop stops at the first code other than kOk from top or skip.
  while (rc == dbf::kOk) {
    if (int started = StartBlankRecord(to); started != dbf::kOk) {
      return engineFailure(to, started, "starting a record");
    }
    for (const Pair& p : pairs) {
      // A value the target cannot hold stays blank; the record itself is still copied.
      (void)CopyFieldValue(p.target, p.source);
      // A character target left all blanks, for example by a value it could not hold, is set to
      // "0".
      if (p.targetIsCharacter && trimBlanks(p.target->raw()).empty()) {
        (void)AssignFieldText(p.target, "0");
      }
    }
    if (int appended = to->append(); appended != dbf::kOk) {
      return engineFailure(to, appended, "appending a record");
    }
    ++report.copied;
    rc = from->skip(1);
  }
  // Only kEof counts as a normal end. Any other code is a read failure, and the report is then not
  // returned.
  if (rc != dbf::kEof) return engineFailure(from, rc, "reading a record");
  // The reindex code is stored for the caller, not checked, and the report is returned either way.
  session.setLastEngineResult(to->reindex());
  return report;
}

}  // namespace veldiag::tablestore
