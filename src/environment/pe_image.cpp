/*
 * Parses the headers of a PE image from a ByteSource into a small PeImage: the machine type, the
 * data directories that the optional header both counts and holds, and the section table.
 * PeImage::read walks the DOS header, the PE signature with the COFF header, the optional header
 * and then the section table, in file order. It stops with a Status at the first check that fails.
 * Every read goes through ByteSource::read or bytes, which test the range against size() before
 * readExact runs. Afterwards mapRva turns relative virtual addresses into file offsets for the
 * readers of the data behind a directory.
 */
#include "environment/pe_image.h"

#include <algorithm>
#include <string>

#include "base/bytes.h"

namespace veldiag::environment {
namespace {

constexpr uint32_t kPeHeaderOffsetField = 0x3C;
constexpr size_t kDosHeaderSize = 64;
constexpr size_t kCoffHeaderSize = 20;
constexpr size_t kSectionHeaderSize = 40;
constexpr size_t kDataDirectorySize = 8;
constexpr uint16_t kPe32Magic = 0x10B;
constexpr uint16_t kPe32PlusMagic = 0x20B;
// Where the optional header keeps its data directory count; the directories follow it.
constexpr size_t kPe32DirectoryCountOffset = 92;
constexpr size_t kPe32PlusDirectoryCountOffset = 108;

}  // namespace

// Testing the offset first keeps size() - offset from wrapping. For example, with size 100, offset
// 98 and 4 bytes, the read fails because 4 > 2, and readExact is never called.
bool ByteSource::read(uint64_t offset, std::span<uint8_t> out) const {
  return offset <= size() && out.size() <= size() - offset && readExact(offset, out);
}

// The bound is checked before the vector is made, so a length taken from the file never allocates
// more than the file holds.
std::optional<std::vector<uint8_t>> ByteSource::bytes(uint64_t offset, uint64_t length) const {
  if (offset > size() || length > size() - offset) return std::nullopt;
  std::vector<uint8_t> out(static_cast<size_t>(length));
  if (!readExact(offset, out)) return std::nullopt;
  return out;
}

bool SpanSource::readExact(uint64_t offset, std::span<uint8_t> out) const {
  std::copy_n(m_bytes.begin() + static_cast<ptrdiff_t>(offset), out.size(), out.begin());
  return true;
}

Result<PeImage> PeImage::read(const ByteSource& source) {
  uint8_t dos[kDosHeaderSize];
  if (!source.read(0, dos) || dos[0] != 'M' || dos[1] != 'Z') {
    return Status::unsupported("not a Windows executable (no MZ header)");
  }
  // Held in 64 bits so that pe + 24 cannot wrap: an offset of 0xFFFFFFFF only makes the read below
  // fail.
  const uint64_t pe = readLE32(dos + kPeHeaderOffsetField);
  uint8_t coff[4 + kCoffHeaderSize];
  if (!source.read(pe, coff) || coff[0] != 'P' || coff[1] != 'E' || coff[2] != 0 || coff[3] != 0) {
    return Status::unsupported("not a PE image (no PE signature)");
  }
  const uint16_t sectionCount = readLE16(coff + 4 + 2);
  const uint16_t optionalSize = readLE16(coff + 4 + 16);
  const uint64_t optional = pe + 4 + kCoffHeaderSize;
  // Read before the too-short test, so a size past the end is reported first; a size of 0 gives an
  // empty buffer, which the next line rejects.
  auto header = source.bytes(optional, optionalSize);
  if (!header) return Status::corruption("the optional header passes the end of the file");
  if (optionalSize < 2) return Status::corruption("the optional header is missing");
  const uint16_t magic = readLE16(header->data());
  size_t countOffset;
  if (magic == kPe32Magic) {
    countOffset = kPe32DirectoryCountOffset;
  } else if (magic == kPe32PlusMagic) {
    countOffset = kPe32PlusDirectoryCountOffset;
  } else {
    return Status::unsupported("unknown optional header kind " + std::to_string(magic));
  }
  if (optionalSize < countOffset + 4) return Status::corruption("the optional header is cut");

  PeImage image;
  image.m_fileSize = source.size();
  image.m_machine = readLE16(coff + 4);
  // A directory counts only where the count names it and the optional header holds all of it.
  const uint64_t counted = readLE32(header->data() + countOffset);
  // For example, a PE32 header of 224 bytes holds (224 - 96) / 8 = 16 directories; a count of 2
  // then keeps only indexes 0 and 1.
  const uint64_t held = (optionalSize - countOffset - 4) / kDataDirectorySize;
  const size_t directoryCount = static_cast<size_t>(std::min(counted, held));
  for (size_t i = 0; i < directoryCount; ++i) {
    const uint8_t* d = header->data() + countOffset + 4 + i * kDataDirectorySize;
    image.m_directories.push_back({readLE32(d), readLE32(d + 4)});
  }
  auto table = source.bytes(optional + optionalSize, uint64_t(sectionCount) * kSectionHeaderSize);
  if (!table) return Status::corruption("the section table passes the end of the file");
  for (uint16_t i = 0; i < sectionCount; ++i) {
    const uint8_t* s = table->data() + size_t(i) * kSectionHeaderSize;
    image.m_sections.push_back(
        {readLE32(s + 12), readLE32(s + 8), readLE32(s + 16), readLE32(s + 20)});
  }
  return image;
}

std::optional<PeDataDirectory> PeImage::dataDirectory(uint32_t index) const {
  if (index >= m_directories.size()) return std::nullopt;
  return m_directories[index];
}

// The first section whose file data holds the whole range wins. Example: a section with virtual
// address 0x1000, virtual size 0x300, raw size 0x400 and raw offset 0x400 maps rva 0x12F8 with
// length 8 to offset 0x6F8, but with length 16 the range passes the span and the next section is
// tried.
std::optional<uint64_t> PeImage::mapRva(uint64_t rva, uint64_t length) const {
  for (const PeSection& s : m_sections) {
    if (rva < s.virtualAddress) continue;
    const uint64_t into = rva - s.virtualAddress;
    const uint64_t span = s.virtualSize != 0 ? std::min(s.virtualSize, s.rawSize) : s.rawSize;
    if (into > span || length > span - into) continue;
    const uint64_t offset = uint64_t(s.rawOffset) + into;
    if (offset > m_fileSize || length > m_fileSize - offset) continue;
    return offset;
  }
  return std::nullopt;
}

}  // namespace veldiag::environment
