#include "environment/pe_version.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "base/bytes.h"
#include "fileaccess/path_routines.h"
#include "platform/file.h"
#include "platform/host.h"

namespace veldiag::environment {
namespace {

constexpr uint32_t kPeHeaderOffsetField = 0x3C;
constexpr size_t kCoffHeaderSize = 20;
constexpr size_t kSectionHeaderSize = 40;
constexpr uint16_t kPe32Magic = 0x10B;
constexpr uint16_t kPe32PlusMagic = 0x20B;
constexpr uint32_t kResourceDirectoryIndex = 2;
constexpr uint32_t kVersionResourceType = 16;  // RT_VERSION
constexpr uint32_t kVersionResourceName = 1;   // VS_VERSION_INFO
constexpr uint32_t kHighBit = 0x80000000u;
constexpr size_t kResourceDirectorySize = 16;
constexpr size_t kResourceEntrySize = 8;
constexpr size_t kResourceDataEntrySize = 16;
constexpr size_t kFixedFileInfoSize = 52;
constexpr uint32_t kFixedFileInfoSignature = 0xFEEF04BD;
constexpr std::u16string_view kVersionInfoKey = u"VS_VERSION_INFO";

// Random access to the file's bytes; a read that would pass the end fails instead.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual uint64_t size() const = 0;
  // REQUIRES: offset + out.size() <= size().
  virtual bool readExact(uint64_t offset, std::span<uint8_t> out) const = 0;

  bool read(uint64_t offset, std::span<uint8_t> out) const {
    return offset <= size() && out.size() <= size() - offset && readExact(offset, out);
  }
  std::optional<std::vector<uint8_t>> bytes(uint64_t offset, uint64_t length) const {
    if (offset > size() || length > size() - offset) return std::nullopt;
    std::vector<uint8_t> out(static_cast<size_t>(length));
    if (!readExact(offset, out)) return std::nullopt;
    return out;
  }
};

class SpanSource : public ByteSource {
 public:
  explicit SpanSource(std::span<const uint8_t> bytes) : m_bytes(bytes) {}
  uint64_t size() const override { return m_bytes.size(); }
  bool readExact(uint64_t offset, std::span<uint8_t> out) const override {
    std::copy_n(m_bytes.begin() + static_cast<ptrdiff_t>(offset), out.size(), out.begin());
    return true;
  }

 private:
  std::span<const uint8_t> m_bytes;
};

class FileSource : public ByteSource {
 public:
  FileSource(const platform::File& file, uint64_t size) : m_file(file), m_size(size) {}
  uint64_t size() const override { return m_size; }
  bool readExact(uint64_t offset, std::span<uint8_t> out) const override {
    Result<size_t> got = m_file.readAt(offset, out.data(), out.size());
    return got && *got == out.size();
  }

 private:
  const platform::File& m_file;
  uint64_t m_size;
};

struct Section {
  uint32_t virtualAddress = 0;
  uint32_t virtualSize = 0;
  uint32_t rawSize = 0;
  uint32_t rawOffset = 0;
};

class PeReader {
 public:
  explicit PeReader(const ByteSource& source) : m_source(source) {}

  Result<FileVersion> fileVersion() {
    VELDIAG_RETURN_IF_ERROR(readHeaders());
    if (m_resourceRva == 0 || m_resourceSize == 0) {
      return Status::notFound("the file has no resource directory");
    }
    Result<uint32_t> typeDirectory = findSubdirectory(0, kVersionResourceType, false);
    if (!typeDirectory) return typeDirectory.status();
    Result<uint32_t> nameDirectory = findSubdirectory(*typeDirectory, kVersionResourceName, false);
    if (!nameDirectory) return nameDirectory.status();
    Result<uint32_t> dataEntry = findSubdirectory(*nameDirectory, 0, true);
    if (!dataEntry) return dataEntry.status();
    return readVersionInfo(*dataEntry);
  }

 private:
  Status readHeaders() {
    uint8_t dos[64];
    if (!m_source.read(0, dos) || dos[0] != 'M' || dos[1] != 'Z') {
      return Status::unsupported("not a Windows executable (no MZ header)");
    }
    const uint64_t pe = readLE32(dos + kPeHeaderOffsetField);
    uint8_t coff[4 + kCoffHeaderSize];
    if (!m_source.read(pe, coff) || coff[0] != 'P' || coff[1] != 'E' || coff[2] != 0 ||
        coff[3] != 0) {
      return Status::unsupported("not a PE image (no PE signature)");
    }
    const uint16_t sectionCount = readLE16(coff + 4 + 2);
    const uint16_t optionalSize = readLE16(coff + 4 + 16);
    const uint64_t optional = pe + 4 + kCoffHeaderSize;
    auto header = m_source.bytes(optional, optionalSize);
    if (!header) return Status::corruption("the optional header passes the end of the file");
    if (optionalSize < 2) return Status::corruption("the optional header is missing");
    const uint16_t magic = readLE16(header->data());
    size_t countOffset;
    if (magic == kPe32Magic) {
      countOffset = 92;
    } else if (magic == kPe32PlusMagic) {
      countOffset = 108;
    } else {
      return Status::unsupported("unknown optional header kind " + std::to_string(magic));
    }
    if (optionalSize < countOffset + 4) return Status::corruption("the optional header is cut");
    const uint32_t directoryCount = readLE32(header->data() + countOffset);
    const size_t resourceEntry = countOffset + 4 + kResourceDirectoryIndex * 8;
    if (directoryCount > kResourceDirectoryIndex && optionalSize >= resourceEntry + 8) {
      m_resourceRva = readLE32(header->data() + resourceEntry);
      m_resourceSize = readLE32(header->data() + resourceEntry + 4);
    }
    auto table =
        m_source.bytes(optional + optionalSize, uint64_t(sectionCount) * kSectionHeaderSize);
    if (!table) return Status::corruption("the section table passes the end of the file");
    for (uint16_t i = 0; i < sectionCount; ++i) {
      const uint8_t* s = table->data() + size_t(i) * kSectionHeaderSize;
      m_sections.push_back({readLE32(s + 12), readLE32(s + 8), readLE32(s + 16), readLE32(s + 20)});
    }
    return Status::ok();
  }

  // The file offset of [rva, rva + length) when one section's file data holds all of it.
  std::optional<uint64_t> mapRva(uint64_t rva, uint64_t length) const {
    for (const Section& s : m_sections) {
      if (rva < s.virtualAddress) continue;
      const uint64_t into = rva - s.virtualAddress;
      const uint64_t span = s.virtualSize != 0 ? std::min(s.virtualSize, s.rawSize) : s.rawSize;
      if (into > span || length > span - into) continue;
      const uint64_t offset = uint64_t(s.rawOffset) + into;
      if (offset > m_source.size() || length > m_source.size() - offset) continue;
      return offset;
    }
    return std::nullopt;
  }

  std::optional<std::vector<uint8_t>> readRva(uint64_t rva, uint64_t length) const {
    const std::optional<uint64_t> offset = mapRva(rva, length);
    if (!offset) return std::nullopt;
    return m_source.bytes(*offset, length);
  }

  // Searches the resource directory at directoryOffset (from the start of the resource data)
  // for the entry with the numeric id (or, with anyEntry, takes the first entry) and returns
  // its target's offset. The tree has exactly three levels, so the walk cannot loop.
  Result<uint32_t> findSubdirectory(uint32_t directoryOffset, uint32_t id, bool anyEntry) const {
    auto directory = readRva(uint64_t(m_resourceRva) + directoryOffset, kResourceDirectorySize);
    if (!directory) return Status::corruption("a resource directory lies outside the file");
    const uint32_t entryCount =
        uint32_t(readLE16(directory->data() + 12)) + readLE16(directory->data() + 14);
    auto entries = readRva(uint64_t(m_resourceRva) + directoryOffset + kResourceDirectorySize,
                           uint64_t(entryCount) * kResourceEntrySize);
    if (!entries) return Status::corruption("resource directory entries lie outside the file");
    const bool wantLeaf = anyEntry;
    for (uint32_t i = 0; i < entryCount; ++i) {
      const uint8_t* e = entries->data() + size_t(i) * kResourceEntrySize;
      const uint32_t name = readLE32(e);
      const uint32_t target = readLE32(e + 4);
      if (!anyEntry && ((name & kHighBit) != 0 || name != id)) continue;
      const bool isDirectory = (target & kHighBit) != 0;
      if (isDirectory == wantLeaf) {
        return Status::corruption("the version resource tree has an entry of the wrong kind");
      }
      return target & ~kHighBit;
    }
    return Status::notFound("the file has no version resource");
  }

  Result<FileVersion> readVersionInfo(uint32_t dataEntryOffset) const {
    auto entry = readRva(uint64_t(m_resourceRva) + dataEntryOffset, kResourceDataEntrySize);
    if (!entry) return Status::corruption("the version resource entry lies outside the file");
    const uint32_t dataRva = readLE32(entry->data());
    const uint32_t dataSize = readLE32(entry->data() + 4);
    const uint64_t headerSize = 6 + 2 * (kVersionInfoKey.size() + 1);
    const uint64_t fixedOffset = (headerSize + 3) & ~uint64_t(3);
    if (dataSize < 6) return Status::corruption("the version resource is too short");
    if (!mapRva(dataRva, dataSize)) {
      return Status::corruption("the version resource passes the end of its section");
    }
    auto head = readRva(dataRva, std::min<uint64_t>(dataSize, fixedOffset + kFixedFileInfoSize));
    if (!head) return Status::corruption("the version resource lies outside the file");
    const uint16_t length = readLE16(head->data());
    const uint16_t valueLength = readLE16(head->data() + 2);
    if (length < headerSize || length > dataSize || head->size() < headerSize) {
      return Status::corruption("the version resource has a wrong length");
    }
    for (size_t i = 0; i <= kVersionInfoKey.size(); ++i) {
      const char16_t expected = i < kVersionInfoKey.size() ? kVersionInfoKey[i] : u'\0';
      if (readLE16(head->data() + 6 + 2 * i) != expected) {
        return Status::corruption("the version resource does not start with VS_VERSION_INFO");
      }
    }
    if (valueLength < kFixedFileInfoSize || length < fixedOffset + kFixedFileInfoSize ||
        head->size() < fixedOffset + kFixedFileInfoSize) {
      return Status::notFound("the version resource has no fixed file version");
    }
    const uint8_t* fixed = head->data() + fixedOffset;
    if (readLE32(fixed) != kFixedFileInfoSignature) {
      return Status::notFound("the fixed file version lacks its signature");
    }
    const uint32_t high = readLE32(fixed + 8);
    const uint32_t low = readLE32(fixed + 12);
    return FileVersion{uint16_t(high >> 16), uint16_t(high), uint16_t(low >> 16), uint16_t(low)};
  }

  const ByteSource& m_source;
  uint32_t m_resourceRva = 0;
  uint32_t m_resourceSize = 0;
  std::vector<Section> m_sections;
};

}  // namespace

Result<FileVersion> readFileVersion(std::span<const uint8_t> image) {
  SpanSource source(image);
  return PeReader(source).fileVersion();
}

Result<FileVersion> readFileVersion(const std::filesystem::path& path) {
  // Only a regular file is read (the platform refuses folders and pipes without waiting).
  Result<platform::File> file = platform::File::open(path, platform::FileMode::kRead);
  if (!file) {
    if (file.status().code() == StatusCode::kInvalidArgument) {
      return Status::unsupported(path.string() + ": not a regular file");
    }
    return file.status();
  }
  Result<uint64_t> size = file->size();
  if (!size) return size.status();
  FileSource source(*file, *size);
  return PeReader(source).fileVersion();
}

std::string versionText(const FileVersion& version, bool shortForm) {
  std::string text = std::to_string(version.major) + "." + std::to_string(version.minor);
  if (shortForm) return text;
  return text + "." + std::to_string(version.build) + "." + std::to_string(version.revision);
}

std::string versionText(const std::filesystem::path& path, bool shortForm) {
  Result<FileVersion> version = readFileVersion(path);
  return version ? versionText(*version, shortForm) : std::string();
}

std::string versionTextAt(std::string_view windowsPath, bool shortForm) {
  Result<std::filesystem::path> path = platform::resolveWindowsPath(windowsPath);
  return path ? versionText(*path, shortForm) : std::string();
}

std::string versionLabelText(std::string_view appPath, std::string_view name) {
  const std::string path = std::string(appPath) + "\\" + std::string(name) + ".exe";
  if (!fileaccess::FileExists(path)) return std::string(kNotInstalledText);
  return versionTextAt(path, true);
}

}  // namespace veldiag::environment
