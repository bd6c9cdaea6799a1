// Return codes of the table engine. The layers above compare against these values (0 success,
// 3 end of file, -60 no access, any other negative value = the table is damaged or an operation
// failed), so the numbers are part of the interface and never change. Each damage kind has its
// own code so that `table info` and the repair can say what was found; the reason text travels
// separately in a Status (Engine::lastFailure, Table::lastStatus).
#pragma once

#include <string>
#include <utility>

#include "base/status.h"

namespace veldiag::dbf {

// Success and positioning.
constexpr int kOk = 0;
constexpr int kAfter = 2;  // seek: the key is not there; on the record that follows it
constexpr int kEof = 3;    // moved past the last (or before the first) record; no current record

// Access.
constexpr int kNoAccess = -60;     // the account may not open the file (permission, immutable)
constexpr int kErrNotFound = -61;  // the file does not exist
constexpr int kErrReadOnly = -62;  // a change was asked of a table opened read-only
constexpr int kErrLock = -63;      // a byte-range lock stayed held by another program
constexpr int kErrRead = -64;      // the operating system failed a read
constexpr int kErrWrite = -65;     // the operating system failed a write, sync or rename
constexpr int kErrClosed = -66;    // the table was closed or is unusable after a failed write

// Damage found while opening (the caller rebuilds the table).
constexpr int kErrHeader = -100;            // shorter than its header, impossible header values
constexpr int kErrVersion = -101;           // unknown or unsupported version byte
constexpr int kErrFieldDescriptors = -102;  // no terminator, unknown type, bad widths, no fields
constexpr int kErrHeaderLength = -103;      // header length too short for one descriptor
constexpr int kErrRecordLength = -104;      // record length is not 1 + the field widths
constexpr int kErrRecordCount = -105;       // count not held by the file, or records unaccounted
constexpr int kErrTruncated = -106;         // the file ends inside a record
constexpr int kErrMemoMissing = -110;       // the table has memo fields but no memo file
constexpr int kErrMemoDamaged = -111;       // memo file header or a memo block is unusable
constexpr int kErrIndexMissing = -120;      // the header names a production index that is absent
constexpr int kErrIndexDamaged = -121;      // the production index cannot be used

// Misuse of an open table.
constexpr int kErrRecordNumber = -200;  // go() to a record that does not exist
constexpr int kErrNoRecord = -201;      // a record operation without a current record
constexpr int kErrFieldType = -202;     // a value that the field type cannot hold
constexpr int kErrExpression = -210;    // an expression that does not parse against the table
constexpr int kErrTooLarge = -211;      // the table or memo would pass the format's 2 GB limit

// Limits of this engine on a sound table (never damage; nothing is rebuilt for these).
constexpr int kErrTagNotUnderstood = -220;  // an index tag whose expression we cannot evaluate:
                                            // its seeks and walks and every change are refused

// A return code with the reason it was given, for the steps that can fail in several ways (the
// open checks). The reason names the file and, where it helps, the byte offset.
struct CodeStatus {
  int code = kOk;
  std::string reason;

  bool isOk() const { return code == kOk; }
  static CodeStatus fail(int c, std::string why) { return {c, std::move(why)}; }
};

// A short name for a code ("kErrRecordCount" -> "record count"), for messages and `table info`.
const char* codeName(int code);

// The Status code family a return code belongs to (damage -> kCorruption, -60 -> kAccessDenied).
StatusCode statusCodeFor(int code);

// The Status for a CodeStatus: its family and "<code name>: <reason>".
Status toStatus(const CodeStatus& s);

}  // namespace veldiag::dbf
