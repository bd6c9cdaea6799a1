// What the files of the Table class share (table.cpp, table_open.cpp, table_read.cpp,
// table_write.cpp, table_pack.cpp); not for other units.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

#include "base/status.h"
#include "dbf/codes.h"
#include "dbf/lock_layout.h"
#include "platform/env.h"

namespace veldiag::dbf::detail {

// Read-ahead size for sequential moves: large enough to amortise the system call, small
// enough to stay in cache.
inline constexpr size_t kWindowBytes = 256 * 1024;

inline constexpr uint64_t kOpenMarkerOffset = openMarker().offset;

// The date of the header's last update: today, as the Env's clock and time zone give it.
inline void todayDate(platform::Env& env, int* year, int* month, int* day) {
  std::tm tm = env.localTime(env.now());
  *year = tm.tm_year + 1900;
  *month = tm.tm_mon + 1;
  *day = tm.tm_mday;
}

inline int codeForFileError(const Status& st, int fallback) {
  if (st.code() == StatusCode::kAccessDenied) return kNoAccess;
  if (st.code() == StatusCode::kNotFound) return kErrNotFound;
  return fallback;
}

}  // namespace veldiag::dbf::detail
