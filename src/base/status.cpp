/*
 * Turns status codes and errno values into Status objects and readable text.
 */
#include "base/status.h"

#include <cerrno>
#include <cstring>

namespace veldiag {

const char* statusCodeName(StatusCode code) {
  switch (code) {
    case StatusCode::kOk:
      return "OK";
    case StatusCode::kNotFound:
      return "not found";
    case StatusCode::kAccessDenied:
      return "access denied";
    case StatusCode::kCorruption:
      return "damaged";
    case StatusCode::kInvalidArgument:
      return "invalid argument";
    case StatusCode::kIoError:
      return "I/O error";
    case StatusCode::kBusy:
      return "busy";
    case StatusCode::kUnsupported:
      return "unsupported";
    case StatusCode::kCancelled:
      return "cancelled";
  }
  // Reached only for a value outside the enumerators, such as one made by a cast.
  return "unknown";
}

Status Status::fromErrno(int err, std::string_view what) {
  std::string msg(what);
  msg += ": ";
  msg += std::strerror(err);
  switch (err) {
    case ENOENT:
    // ENOTDIR also maps to kNotFound, since a path that runs through something other than a folder
    // cannot exist.
    case ENOTDIR:
      return notFound(std::move(msg));
    case EACCES:
    case EPERM:
    case EROFS:
      return accessDenied(std::move(msg));
    default:
      return ioError(std::move(msg));
  }
}

std::string Status::toString() const {
  if (isOk()) return "OK";
  std::string s = statusCodeName(m_code);
  // An empty message leaves just the code name, so the result is "busy" rather than "busy: ".
  if (!m_message.empty()) {
    s += ": ";
    s += m_message;
  }
  return s;
}

}  // namespace veldiag
