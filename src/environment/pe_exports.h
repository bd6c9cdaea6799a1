// Whether a Windows library can register itself: the PE image's export directory names the
// registration function (DllRegisterServer, or DllUnregisterServer), its machine type, and the
// DLLs its import directory names (each must be found where the loader would look for the
// product). Read from the file's own bytes only: DOS header, PE signature, COFF header, optional
// header (PE32 or PE32+), data directories 0 and 1, the sections that hold them (those through
// environment/pe_image.h), the export directory and its name pointer table, the import
// descriptors and their DLL names.
// Nothing is loaded or run; every offset and count is checked against the file, so a damaged or
// cut file is simply not registrable.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/env.h"

namespace veldiag::environment {

inline constexpr std::string_view kRegisterExport = "DllRegisterServer";
inline constexpr std::string_view kUnregisterExport = "DllUnregisterServer";

// True when image is a PE file whose export name table holds name (exact, case-sensitive, as
// the loader looks names up). False for anything else, damaged or not a PE file at all.
bool exportsName(std::span<const uint8_t> image, std::string_view name);

// The same for a file on the host, read through env; the Status only for a file that cannot be
// read at all.
Result<bool> exportsName(platform::Env& env, const std::filesystem::path& path,
                         std::string_view name);

// What the self-registration check reads of a component.
struct ComponentImage {
  bool isPe = false;
  bool exportsEntry = false;    // the export name table holds the entry point asked for
  uint16_t machine = 0;         // the COFF machine type (pe_image.h)
  bool importsReadable = true;  // false: the import directory passes its section or the file
  std::vector<std::string> importedDlls;  // as the descriptors name them, in order
};

ComponentImage readComponent(std::span<const uint8_t> image, std::string_view entryPoint);
// The same for a file on the host, read through env; the Status only for a file that cannot be
// read at all.
Result<ComponentImage> readComponent(platform::Env& env, const std::filesystem::path& path,
                                     std::string_view entryPoint);

}  // namespace veldiag::environment
