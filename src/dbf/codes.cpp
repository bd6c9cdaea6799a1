#include "dbf/codes.h"

namespace veldiag::dbf {

const char* codeName(int code) {
  switch (code) {
    case kOk:
      return "ok";
    case kEof:
      return "end of file";
    case kNoAccess:
      return "no access";
    case kErrNotFound:
      return "file not found";
    case kErrReadOnly:
      return "table is read-only";
    case kErrLock:
      return "lock not available";
    case kErrRead:
      return "read error";
    case kErrWrite:
      return "write error";
    case kErrClosed:
      return "table not open";
    case kErrHeader:
      return "damaged header";
    case kErrVersion:
      return "unknown version";
    case kErrFieldDescriptors:
      return "damaged field descriptors";
    case kErrHeaderLength:
      return "wrong header length";
    case kErrRecordLength:
      return "wrong record length";
    case kErrRecordCount:
      return "wrong record count";
    case kErrTruncated:
      return "truncated record";
    case kErrMemoMissing:
      return "memo file missing";
    case kErrMemoDamaged:
      return "memo file damaged";
    case kErrIndexMissing:
      return "index file missing";
    case kErrIndexDamaged:
      return "index file damaged";
    case kErrRecordNumber:
      return "no such record";
    case kErrNoRecord:
      return "no current record";
    case kErrFieldType:
      return "value does not fit the field type";
    case kErrExpression:
      return "bad expression";
    case kErrTooLarge:
      return "file size limit reached";
    case kErrTagNotUnderstood:
      return "index tag not understood";
    default:
      return "error";
  }
}

StatusCode statusCodeFor(int code) {
  if (code >= 0) return StatusCode::kOk;
  switch (code) {
    case kNoAccess:
    case kErrReadOnly:
      return StatusCode::kAccessDenied;
    case kErrNotFound:
      return StatusCode::kNotFound;
    case kErrLock:
      return StatusCode::kBusy;
    case kErrRead:
    case kErrWrite:
    case kErrClosed:
      return StatusCode::kIoError;
    case kErrRecordNumber:
    case kErrNoRecord:
    case kErrFieldType:
    case kErrExpression:
      return StatusCode::kInvalidArgument;
    case kErrTooLarge:
    case kErrTagNotUnderstood:
      return StatusCode::kUnsupported;
    default:
      return StatusCode::kCorruption;
  }
}

Status toStatus(const CodeStatus& s) {
  if (s.isOk()) return Status::ok();
  std::string msg = codeName(s.code);
  if (!s.reason.empty()) msg += ": " + s.reason;
  switch (statusCodeFor(s.code)) {
    case StatusCode::kAccessDenied:
      return Status::accessDenied(msg);
    case StatusCode::kNotFound:
      return Status::notFound(msg);
    case StatusCode::kBusy:
      return Status::busy(msg);
    case StatusCode::kIoError:
      return Status::ioError(msg);
    case StatusCode::kInvalidArgument:
      return Status::invalidArgument(msg);
    case StatusCode::kUnsupported:
      return Status::unsupported(msg);
    default:
      return Status::corruption(msg);
  }
}

}  // namespace veldiag::dbf
