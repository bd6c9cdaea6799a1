// Which other processes hold files open, asked of the system (/proc/PID/fd on Linux), for the
// engine's in-use detection (dbf/file_holders.h): a program that locks nothing still shows here,
// as do programs run under Wine.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace veldiag::platform {

struct ProcessHoldingFile {
  int pid = 0;
  std::string program;  // /proc/PID/comm, else the first word of its command line; "" if hidden
  std::string file;     // the name (without folder) of the file it holds open
};

// Processes other than this one that have any of files open, in the order the system lists
// them, each (process, file) once. Files that do not exist are skipped; a host without /proc, or
// processes whose descriptors this account may not read, give nothing.
std::vector<ProcessHoldingFile> processesHoldingFiles(
    const std::vector<std::filesystem::path>& files);

}  // namespace veldiag::platform
