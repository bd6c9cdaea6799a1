#include "dbf/cdx/page_error.h"

#include <cstdio>
#include <string>

namespace veldiag::dbf::cdx {

Status pageError(uint64_t byteOffset, std::string_view what) {
  char at[32];
  std::snprintf(at, sizeof at, "0x%llX", static_cast<unsigned long long>(byteOffset));
  return Status::corruption("index byte " + std::string(at) + ": " + std::string(what));
}

}  // namespace veldiag::dbf::cdx
