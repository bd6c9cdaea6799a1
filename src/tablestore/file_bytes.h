// Whole-file byte access for the salvage and the repair: a file's bytes in one read, a file
// replaced by new bytes in one write, and the search for a field name among header bytes.
// Paths are Windows path text; both go through the guarded open, so the folder permission test
// runs for the folder first.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "fileaccess/access_state.h"

namespace veldiag::tablestore {

// The whole file. kNotFound, kAccessDenied or kIoError from the open or the read.
Result<std::string> ReadFileBytes(fileaccess::AccessState& access, std::string_view path);

// Deletes the file when it exists, then writes bytes as its new contents (written beside it,
// flushed and moved into place, so a failure leaves no half-written file).
Status WriteFileBytes(fileaccess::AccessState& access, std::string_view path,
                      std::string_view bytes);

// The 1-based position in bytes at which pattern starts, searching from fromPosition (1-based),
// or -1. A pattern shorter than 16 characters gets one NUL appended first, so a field name only
// matches a whole NUL-padded name. Bytes compare by their 8-bit codes.
int64_t FindBytes(std::string_view pattern, std::string_view bytes, int64_t fromPosition = 1);

}  // namespace veldiag::tablestore
