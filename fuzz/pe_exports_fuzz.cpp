// Fuzz target for the PE export reader: any bytes must give an answer, never a read outside the
// input.
#include <cstddef>
#include <cstdint>
#include <span>

#include "environment/pe_exports.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace veldiag::environment;
  const std::span<const uint8_t> bytes(data, size);
  (void)exportsName(bytes, kRegisterExport);
  (void)exportsName(bytes, kUnregisterExport);
  return 0;
}
