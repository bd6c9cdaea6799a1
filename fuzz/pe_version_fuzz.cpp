// Fuzz target for the PE version reader: any bytes must give a version or a Status, never a read
// outside the input.
#include <cstddef>
#include <cstdint>
#include <span>

#include "environment/pe_version.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace veldiag::environment;
  veldiag::Result<FileVersion> version = readFileVersion(std::span<const uint8_t>(data, size));
  if (version.isOk()) {
    (void)versionText(*version, true);
  }
  return 0;
}
