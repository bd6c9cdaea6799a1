// One way to word a damaged-page failure, so every decoder names the byte offset alike.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/status.h"

namespace veldiag::dbf::cdx {

// Corruption "index byte 0x<offset>: <what>".
Status pageError(uint64_t byteOffset, std::string_view what);

}  // namespace veldiag::dbf::cdx
