#include "environment/pe_exports.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "base/bytes.h"
#include "platform/host_file.h"

namespace veldiag::environment {
namespace {

constexpr size_t kPeHeaderOffsetField = 0x3C;
constexpr size_t kDosHeaderSize = 64;
constexpr size_t kCoffHeaderSize = 20;
constexpr size_t kSectionHeaderSize = 40;
constexpr uint16_t kPe32Magic = 0x10B;
constexpr uint16_t kPe32PlusMagic = 0x20B;
constexpr size_t kExportDirectorySize = 40;
// The loader's own limits bound what a real file holds; more is damage, not a bigger table.
constexpr uint32_t kMaxSections = 96;
constexpr uint32_t kMaxExportNames = 65536;
constexpr size_t kMaxNameLength = 4096;

struct Section {
  uint32_t virtualAddress = 0;
  uint32_t virtualSize = 0;
  uint32_t rawSize = 0;
  uint32_t rawOffset = 0;
};

class ExportReader {
 public:
  explicit ExportReader(std::span<const uint8_t> bytes) : m_bytes(bytes) {}

  bool names(std::string_view wanted) {
    if (!readHeaders() || m_exportRva == 0 || m_exportSize == 0) return false;
    const std::optional<size_t> directory = mapRva(m_exportRva, kExportDirectorySize);
    if (!directory) return false;
    const uint8_t* d = m_bytes.data() + *directory;
    const uint32_t nameCount = readLE32(d + 24);
    const uint32_t nameTableRva = readLE32(d + 32);
    if (nameCount == 0 || nameCount > kMaxExportNames) return false;
    const std::optional<size_t> table = mapRva(nameTableRva, uint64_t(nameCount) * 4);
    if (!table) return false;
    for (uint32_t i = 0; i < nameCount; ++i) {
      const uint32_t nameRva = readLE32(m_bytes.data() + *table + size_t(i) * 4);
      if (nameIs(nameRva, wanted)) return true;
    }
    return false;
  }

 private:
  bool readHeaders() {
    if (m_bytes.size() < kDosHeaderSize || m_bytes[0] != 'M' || m_bytes[1] != 'Z') return false;
    const uint64_t pe = readLE32(m_bytes.data() + kPeHeaderOffsetField);
    if (!fits(pe, 4 + kCoffHeaderSize)) return false;
    const uint8_t* coff = m_bytes.data() + pe;
    if (coff[0] != 'P' || coff[1] != 'E' || coff[2] != 0 || coff[3] != 0) return false;
    const uint16_t sectionCount = readLE16(coff + 4 + 2);
    const uint16_t optionalSize = readLE16(coff + 4 + 16);
    if (sectionCount > kMaxSections) return false;
    const uint64_t optional = pe + 4 + kCoffHeaderSize;
    if (optionalSize < 2 || !fits(optional, optionalSize)) return false;
    const uint8_t* header = m_bytes.data() + optional;
    const uint16_t magic = readLE16(header);
    size_t countOffset;
    if (magic == kPe32Magic) {
      countOffset = 92;
    } else if (magic == kPe32PlusMagic) {
      countOffset = 108;
    } else {
      return false;
    }
    if (optionalSize < countOffset + 4 + 8) return false;
    if (readLE32(header + countOffset) == 0) return false;
    m_exportRva = readLE32(header + countOffset + 4);
    m_exportSize = readLE32(header + countOffset + 8);
    const uint64_t tableOffset = optional + optionalSize;
    if (!fits(tableOffset, uint64_t(sectionCount) * kSectionHeaderSize)) return false;
    for (uint16_t i = 0; i < sectionCount; ++i) {
      const uint8_t* s = m_bytes.data() + tableOffset + size_t(i) * kSectionHeaderSize;
      m_sections.push_back({readLE32(s + 12), readLE32(s + 8), readLE32(s + 16), readLE32(s + 20)});
    }
    return true;
  }

  bool fits(uint64_t offset, uint64_t length) const {
    return offset <= m_bytes.size() && length <= m_bytes.size() - offset;
  }

  // The file offset of [rva, rva + length) when one section's file data holds all of it.
  std::optional<size_t> mapRva(uint64_t rva, uint64_t length) const {
    for (const Section& s : m_sections) {
      if (rva < s.virtualAddress) continue;
      const uint64_t into = rva - s.virtualAddress;
      const uint64_t span = s.virtualSize != 0 ? std::min(s.virtualSize, s.rawSize) : s.rawSize;
      if (into > span || length > span - into) continue;
      const uint64_t offset = uint64_t(s.rawOffset) + into;
      if (!fits(offset, length)) continue;
      return static_cast<size_t>(offset);
    }
    return std::nullopt;
  }

  // Whether the NUL-terminated name at rva is wanted; the name must end inside its section.
  bool nameIs(uint32_t rva, std::string_view wanted) const {
    const std::optional<size_t> start = mapRva(rva, wanted.size() + 1);
    if (!start) return false;
    const uint8_t* p = m_bytes.data() + *start;
    if (!std::equal(wanted.begin(), wanted.end(), p,
                    [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; })) {
      return false;
    }
    return p[wanted.size()] == 0 && wanted.size() < kMaxNameLength;
  }

  std::span<const uint8_t> m_bytes;
  uint32_t m_exportRva = 0;
  uint32_t m_exportSize = 0;
  std::vector<Section> m_sections;
};

}  // namespace

bool exportsName(std::span<const uint8_t> image, std::string_view name) {
  if (name.empty()) return false;
  return ExportReader(image).names(name);
}

Result<bool> exportsName(const std::filesystem::path& path, std::string_view name) {
  Result<platform::HostFile> file = platform::HostFile::open(path, platform::OpenMode::kRead);
  if (!file) return file.status();
  Result<std::string> bytes = file->readAll();
  if (!bytes) return bytes.status();
  return exportsName(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()),
      name);
}

}  // namespace veldiag::environment
