// Writes a minimal but valid 32-bit Windows executable (PE32) that carries a version resource,
// for the sample installation's veldrin.exe and quengame.exe. The image is laid out by hand:
//
//   0x000  DOS header ("MZ", e_lfanew = 0x80) and a DOS stub that prints a notice and exits
//   0x080  "PE\0\0", COFF header (i386, 2 sections), PE32 optional header (16 data directories,
//          the resource directory set), section table
//   0x200  .text: the entry point, which returns 0 (xor eax, eax; ret); no imports
//   0x400  .rsrc: resource tree RT_VERSION / 1 / 0x0409 -> VS_VERSION_INFO, holding the
//          VS_FIXEDFILEINFO, a StringFileInfo (040904B0) and a VarFileInfo translation
//
// File alignment 0x200, section alignment 0x1000, image base 0x400000, with a correct header
// checksum. Everything is deterministic: the same info gives the same bytes. The reader of these
// files is environment/pe_version.h.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/status.h"
#include "platform/env.h"

namespace veldiag::sample {

struct PeImageInfo {
  std::array<uint16_t, 4> fileVersion{};  // major, minor, build, revision
  std::string companyName = "Quenvale";
  std::string productName;
  std::string fileDescription;
  std::string originalFilename;
  // Names for an export table in a third section .edata after .rsrc (sorted, as the loader's
  // lookup wants; every name to one do-nothing function), and the file marked a DLL. None: no
  // export section, the layout above.
  std::vector<std::string> exports;
  // DLL names for an import directory (one descriptor each, importing nothing by name), placed
  // after the exports in the third section (then named .rdata). None: no import directory.
  std::vector<std::string> imports;
  // The COFF machine type: i386 unless a test asks for another (0x8664 for x86-64).
  uint16_t machine = 0x014C;
};

// What the two product executables of the sample installation carry.
PeImageInfo testMakerImageInfo();  // veldrin.exe, 6.2.0.15
PeImageInfo playerImageInfo();     // quengame.exe, 3.1.0.7

// The file's bytes. Texts are single-byte (Latin-1) and stored as UTF-16.
std::string buildPeImage(const PeImageInfo& info);

// Writes the image to path through env, whole or not at all (file_writer.h).
Status writePeImage(platform::Env& env, const std::filesystem::path& path, const PeImageInfo& info);

}  // namespace veldiag::sample
