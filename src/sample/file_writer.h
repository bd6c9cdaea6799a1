// Writes a whole file so that it is either there in full or not at all: the bytes go to a
// temporary file beside the target, which is then renamed over the target. The sample
// installation writes every file of its own through here, so an interrupted run never leaves a
// half-written file behind. Everything goes through the Env the caller passes.
//
// Nothing here waits for the disk: a sample is a generated fixture of hundreds of files, and a
// flush per file made writing one take most of a minute (which is why this is not the Env's
// writeFileAtomically). The writer of a whole installation calls syncFileSystemOf once at the
// end instead.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/status.h"
#include "platform/env.h"

namespace veldiag::sample {

// Creates missing parent folders. On failure the target is unchanged and no temporary file is
// left; the Status names the path (kAccessDenied, kNotFound, kIoError).
Status writeFileAtomically(platform::Env& env, const std::filesystem::path& path,
                           std::string_view bytes);

// Copies a file the same way: the target appears complete or not at all. The same failures.
// The file is read whole into memory: meant for the small empty templates.
Status copyFileAtomically(platform::Env& env, const std::filesystem::path& from,
                          const std::filesystem::path& to);

// Flushes everything written to the file system that holds folder to the disk. kIoError (with
// the folder) when the flush fails or the folder cannot be opened.
Status syncFileSystemOf(platform::Env& env, const std::filesystem::path& folder);

}  // namespace veldiag::sample
