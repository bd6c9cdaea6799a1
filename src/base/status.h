// Status: the outcome of an operation that can fail for reasons outside the program (a missing
// file, a damaged header, a denied folder). Expected failures travel as values; callers branch on
// code(), never on the message, which is for people (it names the file and, where it helps, the
// byte offset).
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace veldiag {

enum class StatusCode {
  kOk = 0,
  kNotFound,         // file, folder, field, tag or key does not exist
  kAccessDenied,     // the account may not read or write it
  kCorruption,       // the bytes do not follow the format
  kInvalidArgument,  // the caller passed something unusable (bad path text, bad expression)
  kIoError,          // the operating system failed a read, write or other call
  kBusy,             // a lock could not be taken in time
  kUnsupported,      // a valid but unsupported variant of a format
  kCancelled,        // the user asked to stop
};

class [[nodiscard]] Status {
 public:
  Status() = default;  // ok

  static Status ok() { return Status(); }
  static Status notFound(std::string msg) { return {StatusCode::kNotFound, std::move(msg)}; }
  static Status accessDenied(std::string msg) {
    return {StatusCode::kAccessDenied, std::move(msg)};
  }
  static Status corruption(std::string msg) { return {StatusCode::kCorruption, std::move(msg)}; }
  static Status invalidArgument(std::string msg) {
    return {StatusCode::kInvalidArgument, std::move(msg)};
  }
  static Status ioError(std::string msg) { return {StatusCode::kIoError, std::move(msg)}; }
  static Status busy(std::string msg) { return {StatusCode::kBusy, std::move(msg)}; }
  static Status unsupported(std::string msg) { return {StatusCode::kUnsupported, std::move(msg)}; }
  static Status cancelled(std::string msg) { return {StatusCode::kCancelled, std::move(msg)}; }
  // An I/O failure from errno: ENOENT -> kNotFound, EACCES/EPERM/EROFS -> kAccessDenied,
  // anything else -> kIoError. The message is "<what>: <strerror>".
  static Status fromErrno(int err, std::string_view what);

  bool isOk() const { return m_code == StatusCode::kOk; }
  explicit operator bool() const { return isOk(); }
  StatusCode code() const { return m_code; }
  const std::string& message() const { return m_message; }
  // "OK" or "<code name>: <message>".
  std::string toString() const;

 private:
  Status(StatusCode code, std::string msg) : m_code(code), m_message(std::move(msg)) {}
  StatusCode m_code = StatusCode::kOk;
  std::string m_message;
};

const char* statusCodeName(StatusCode code);

}  // namespace veldiag
