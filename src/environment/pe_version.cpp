/*
 * Reads the fixed file version of a PE file, either from memory or from a host file, and formats
 * it as the text the environment facts show. Both readFileVersion overloads wrap their bytes in a
 * ByteSource and pass it to fileVersionOf. fileVersionOf parses the headers with PeImage and hands
 * the resource directory's RVA to VersionReader. VersionReader walks the three levels of the
 * resource tree and checks the VS_VERSION_INFO block, mapping each RVA through the section table
 * before reading it. The text functions drop any Status and show "" instead.
 */
#include "environment/pe_version.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "base/bytes.h"
#include "environment/pe_image.h"
#include "fileaccess/path_routines.h"
#include "platform/file.h"

namespace veldiag::environment {
namespace {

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

// Reads a platform::File as a ByteSource; the caller takes the size once, and a failed or short
// readAt counts as a failed read.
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

// The walk from the resource directory down to the fixed file version.
class VersionReader {
 public:
  // Offsets inside the resource tree count from m_resourceRva, so each one is added to it before
  // it is mapped.
  VersionReader(const ByteSource& source, const PeImage& image, uint32_t resourceRva)
      : m_source(source), m_image(image), m_resourceRva(resourceRva) {}

  // Each level gives the offset of the next: type 16, then name 1, then the first language entry,
  // which must be a data entry.
  Result<FileVersion> fileVersion() const {
    Result<uint32_t> typeDirectory = findSubdirectory(0, kVersionResourceType, false);
    if (!typeDirectory) return typeDirectory.status();
    Result<uint32_t> nameDirectory = findSubdirectory(*typeDirectory, kVersionResourceName, false);
    if (!nameDirectory) return nameDirectory.status();
    Result<uint32_t> dataEntry = findSubdirectory(*nameDirectory, 0, true);
    if (!dataEntry) return dataEntry.status();
    return readVersionInfo(*dataEntry);
  }

 private:
  // The whole range must lie in one section's file data before it is read; either failure gives
  // nullopt.
  std::optional<std::vector<uint8_t>> readRva(uint64_t rva, uint64_t length) const {
    const std::optional<uint64_t> offset = m_image.mapRva(rva, length);
    if (!offset) return std::nullopt;
    return m_source.bytes(*offset, length);
  }

  // Searches the resource directory at directoryOffset (from the start of the resource data)
  // for the entry with the numeric id (or, with anyEntry, takes the first entry) and returns
  // its target's offset. The tree has exactly three levels, so the walk cannot loop.
  Result<uint32_t> findSubdirectory(uint32_t directoryOffset, uint32_t id, bool anyEntry) const {
    auto directory = readRva(uint64_t(m_resourceRva) + directoryOffset, kResourceDirectorySize);
    if (!directory) return Status::corruption("a resource directory lies outside the file");
    // The named and numbered entry counts are summed in 32 bits, so two counts of 0xFFFF give
    // 131070 rather than wrapping.
    const uint32_t entryCount =
        uint32_t(readLE16(directory->data() + 12)) + readLE16(directory->data() + 14);
    auto entries = readRva(uint64_t(m_resourceRva) + directoryOffset + kResourceDirectorySize,
                           uint64_t(entryCount) * kResourceEntrySize);
    if (!entries) return Status::corruption("resource directory entries lie outside the file");
    // The upper levels must point at subdirectories (high bit set); the last level, taken with
    // anyEntry, must point at a data entry.
    const bool wantLeaf = anyEntry;
    for (uint32_t i = 0; i < entryCount; ++i) {
      const uint8_t* e = entries->data() + size_t(i) * kResourceEntrySize;
      const uint32_t name = readLE32(e);
      const uint32_t target = readLE32(e + 4);
      // A name with the high bit set is a string name and never matches. Only the first entry with
      // the id decides, so a later duplicate is never looked at.
      if (!anyEntry && ((name & kHighBit) != 0 || name != id)) continue;
      const bool isDirectory = (target & kHighBit) != 0;
      if (isDirectory == wantLeaf) {
        return Status::corruption("the version resource tree has an entry of the wrong kind");
      }
      // For example, a target of 0x80000018 gives the subdirectory offset 0x18.
      return target & ~kHighBit;
    }
    return Status::notFound("the file has no version resource");
  }

  Result<FileVersion> readVersionInfo(uint32_t dataEntryOffset) const {
    // The data entry holds a plain RVA for the data, not an offset from the start of the resource
    // directory, so dataRva is used as it stands.
    auto entry = readRva(uint64_t(m_resourceRva) + dataEntryOffset, kResourceDataEntrySize);
    if (!entry) return Status::corruption("the version resource entry lies outside the file");
    const uint32_t dataRva = readLE32(entry->data());
    const uint32_t dataSize = readLE32(entry->data() + 4);
    // wLength, wValueLength and wType take 6 bytes, and the key with its terminator takes 2 * 16 =
    // 32 more. So headerSize is 38, and fixedOffset rounds it up to 40.
    const uint64_t headerSize = 6 + 2 * (kVersionInfoKey.size() + 1);
    const uint64_t fixedOffset = (headerSize + 3) & ~uint64_t(3);
    if (dataSize < 6) return Status::corruption("the version resource is too short");
    // The whole block must fit in one section, even though at most fixedOffset + 52 = 92 bytes are
    // read next.
    if (!m_image.mapRva(dataRva, dataSize)) {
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
    // A block without a full VS_FIXEDFILEINFO is a version resource without a fixed version, so it
    // gives kNotFound rather than kCorruption.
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
    // Each 32-bit half gives two words, high word first: 0x00060002 and 0x0000000F give 6.2.0.15.
    return FileVersion{uint16_t(high >> 16), uint16_t(high), uint16_t(low >> 16), uint16_t(low)};
  }

  const ByteSource& m_source;
  const PeImage& m_image;
  uint32_t m_resourceRva;
};

Result<FileVersion> fileVersionOf(const ByteSource& source) {
  Result<PeImage> image = PeImage::read(source);
  if (!image) return image.status();
  const std::optional<PeDataDirectory> resources = image->dataDirectory(kResourceDirectoryIndex);
  // An RVA or size of 0 marks the directory as absent.
  if (!resources || resources->rva == 0 || resources->size == 0) {
    return Status::notFound("the file has no resource directory");
  }
  return VersionReader(source, *image, resources->rva).fileVersion();
}

}  // namespace

Result<FileVersion> readFileVersion(std::span<const uint8_t> image) {
  return fileVersionOf(SpanSource(image));
}

Result<FileVersion> readFileVersion(platform::Env& env, const std::filesystem::path& path) {
  // Only a regular file is read (the Env refuses folders and pipes without waiting).
  Result<platform::File> file = env.openHostFile(path, platform::FileMode::kRead);
  if (!file) {
    // Other statuses from opening, such as kNotFound, pass through unchanged.
    if (file.status().code() == StatusCode::kInvalidArgument) {
      return Status::unsupported(path.string() + ": not a regular file");
    }
    return file.status();
  }
  Result<uint64_t> size = file->size();
  if (!size) return size.status();
  FileSource source(*file, *size);
  return fileVersionOf(source);
}

std::string versionText(const FileVersion& version, bool shortForm) {
  std::string text = std::to_string(version.major) + "." + std::to_string(version.minor);
  if (shortForm) return text;
  return text + "." + std::to_string(version.build) + "." + std::to_string(version.revision);
}

std::string versionText(platform::Env& env, const std::filesystem::path& path, bool shortForm) {
  Result<FileVersion> version = readFileVersion(env, path);
  // Any failure, from opening the file to a missing fixed version, gives the empty string.
  return version ? versionText(*version, shortForm) : std::string();
}

std::string versionTextAt(platform::Env& env, std::string_view windowsPath, bool shortForm) {
  Result<std::filesystem::path> path = env.resolve(windowsPath);
  // A path that cannot be resolved, such as one on an unmapped drive, also gives "".
  return path ? versionText(env, *path, shortForm) : std::string();
}

std::string versionLabelText(platform::Env& env, std::string_view appPath, std::string_view name) {
  // For example, "C:\Quenvale" and "veldrin" give "C:\Quenvale\veldrin.exe". An existing entry
  // that yields no version shows "", and only a missing one shows "(not installed)".
  const std::string path = std::string(appPath) + "\\" + std::string(name) + ".exe";
  if (!fileaccess::FileExists(env, path)) return std::string(kNotInstalledText);
  return versionTextAt(env, path, true);
}

}  // namespace veldiag::environment
