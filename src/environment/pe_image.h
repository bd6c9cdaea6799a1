// The headers of a PE image, read from its own bytes for the readers that look inside Windows
// executables and libraries (pe_version.h, pe_exports.h): the DOS header and its pointer to the
// PE signature, the COFF header, the optional header (PE32 or PE32+) with its data directories,
// and the section table, which maps relative virtual addresses (RVAs) to file offsets. Nothing
// is loaded or run; every offset and length is checked against the file before it is read. The
// layout is Microsoft's published PE/COFF format. What lies behind a data directory is left to
// the reader that wants it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "base/result.h"

namespace veldiag::environment {

// Random access to a file's bytes; a read that would pass the end fails instead.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual uint64_t size() const = 0;
  // REQUIRES: offset + out.size() <= size().
  virtual bool readExact(uint64_t offset, std::span<uint8_t> out) const = 0;

  bool read(uint64_t offset, std::span<uint8_t> out) const;
  // [offset, offset + length), or nothing when it passes the end or cannot be read.
  std::optional<std::vector<uint8_t>> bytes(uint64_t offset, uint64_t length) const;
};

// Bytes already in memory; they must outlive the source.
class SpanSource : public ByteSource {
 public:
  explicit SpanSource(std::span<const uint8_t> bytes) : m_bytes(bytes) {}
  uint64_t size() const override { return m_bytes.size(); }
  bool readExact(uint64_t offset, std::span<uint8_t> out) const override;

 private:
  std::span<const uint8_t> m_bytes;
};

// COFF machine types: a 32-bit x86 image (what the product and its components are), a 64-bit one.
inline constexpr uint16_t kMachineI386 = 0x014C;
inline constexpr uint16_t kMachineAmd64 = 0x8664;

struct PeDataDirectory {
  uint32_t rva = 0;
  uint32_t size = 0;
};

struct PeSection {
  uint32_t virtualAddress = 0;
  uint32_t virtualSize = 0;
  uint32_t rawSize = 0;
  uint32_t rawOffset = 0;
};

class PeImage {
 public:
  // kUnsupported for a file without the "MZ" header or the "PE" signature, or with an optional
  // header of an unknown kind; kCorruption when the optional header or the section table passes
  // the end of the file, or the optional header is too short for its own directory count field.
  static Result<PeImage> read(const ByteSource& source);

  // The data directory at index (0 exports, 2 resources, ...) when the optional header both
  // counts it and holds it; nothing otherwise.
  std::optional<PeDataDirectory> dataDirectory(uint32_t index) const;
  size_t sectionCount() const { return m_sections.size(); }
  // The COFF header's machine type (kMachineI386, kMachineAmd64, ...).
  uint16_t machine() const { return m_machine; }

  // The file offset of [rva, rva + length) when one section's file data holds all of it: the
  // section's virtual size bounds it unless that is 0, its raw size always, and the file's end.
  std::optional<uint64_t> mapRva(uint64_t rva, uint64_t length) const;

 private:
  uint64_t m_fileSize = 0;
  uint16_t m_machine = 0;
  std::vector<PeDataDirectory> m_directories;
  std::vector<PeSection> m_sections;
};

}  // namespace veldiag::environment
