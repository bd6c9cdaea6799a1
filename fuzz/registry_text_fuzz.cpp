// Fuzz target for the registry text reader: any text must give a registry or a Status, never a
// read outside the input.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/posix/registry_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace veldiag::platform;
  veldiag::Result<RegistryText> reg =
      RegistryText::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (reg.isOk()) {
    constexpr std::string_view kNt = "Software\\Microsoft\\Windows NT\\CurrentVersion";
    (void)reg->stringValue(kNt, "CurrentVersion");
    (void)reg->dwordValue(kNt, "CurrentVersion");
    (void)reg->stringValue("Software\\Microsoft\\Windows\\CurrentVersion", "");
    (void)reg->valueText(kNt, "CurrentMajorVersionNumber");
  }
  return 0;
}
