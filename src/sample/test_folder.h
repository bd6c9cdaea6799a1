// For tests only: where a test writes its sample installations. The engine flushes every table
// it writes to the disk, which makes writing an installation take seconds on a real disk; a
// memory-backed folder (/dev/shm) makes those flushes free, and the tests look at what was
// written, not at whether it survives a power cut. Falls back to the temporary folder.
#pragma once

#include <filesystem>
#include <string>

#include "platform/child_process.h"
#include "platform/file.h"

namespace veldiag::sample::testing {

inline std::filesystem::path freshTestFolder(const std::string& name) {
  std::error_code ec;
  std::filesystem::path base = "/dev/shm";
  if (!std::filesystem::is_directory(base, ec) || !platform::isWritableFolder(base)) {
    base = std::filesystem::temp_directory_path();
  }
  std::filesystem::path folder = base / (name + "_" + std::to_string(platform::currentProcessId()));
  std::filesystem::remove_all(folder, ec);
  std::filesystem::create_directories(folder, ec);
  return folder;
}

}  // namespace veldiag::sample::testing
