// Which other processes hold files open, asked of the system (/proc/PID/fd on Linux), for the
// engine's in-use detection (dbf/file_holders.h): a program that locks nothing still shows here,
// as do programs run under Wine.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/env.h"

namespace veldiag::platform {

// Processes other than this one that have any of files open, in the order the system lists
// them, each (process, file) once. Files that do not exist are skipped; a host without /proc, or
// processes whose descriptors this account may not read, give nothing.
std::vector<ProcessHoldingFile> processesHoldingFiles(
    const std::vector<std::filesystem::path>& files);

}  // namespace veldiag::platform
