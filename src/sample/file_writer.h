// Writes a whole file so that it is either there in full or not changed at all: the bytes go to
// a temporary file beside the target, are flushed to the disk, and the temporary file is renamed
// over the target. The sample installation writes every file through here, so an interrupted
// run never leaves a half-written file behind.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/status.h"

namespace veldiag::sample {

// Creates missing parent folders. On failure the target is unchanged and no temporary file is
// left; the Status names the path (kAccessDenied, kNotFound, kIoError).
Status writeFileAtomically(const std::filesystem::path& path, std::string_view bytes);

}  // namespace veldiag::sample
