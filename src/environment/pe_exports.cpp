#include "environment/pe_exports.h"

#include <algorithm>
#include <optional>

#include "base/bytes.h"
#include "environment/pe_image.h"
#include "platform/host_file.h"

namespace veldiag::environment {
namespace {

constexpr uint32_t kExportDirectoryIndex = 0;
constexpr size_t kExportDirectorySize = 40;
// The loader's own limits bound what a real file holds; more is damage, not a bigger table.
constexpr uint32_t kMaxSections = 96;
constexpr uint32_t kMaxExportNames = 65536;
constexpr size_t kMaxNameLength = 4096;

class ExportReader {
 public:
  ExportReader(std::span<const uint8_t> bytes, const PeImage& image)
      : m_bytes(bytes), m_image(image) {}

  bool names(std::string_view wanted) const {
    if (m_image.sectionCount() > kMaxSections) return false;
    const std::optional<PeDataDirectory> exports = m_image.dataDirectory(kExportDirectoryIndex);
    if (!exports || exports->rva == 0 || exports->size == 0) return false;
    const std::optional<uint64_t> directory = m_image.mapRva(exports->rva, kExportDirectorySize);
    if (!directory) return false;
    const uint8_t* d = m_bytes.data() + *directory;
    const uint32_t nameCount = readLE32(d + 24);
    const uint32_t nameTableRva = readLE32(d + 32);
    if (nameCount == 0 || nameCount > kMaxExportNames) return false;
    const std::optional<uint64_t> table = m_image.mapRva(nameTableRva, uint64_t(nameCount) * 4);
    if (!table) return false;
    for (uint32_t i = 0; i < nameCount; ++i) {
      const uint32_t nameRva = readLE32(m_bytes.data() + *table + size_t(i) * 4);
      if (nameIs(nameRva, wanted)) return true;
    }
    return false;
  }

 private:
  // Whether the NUL-terminated name at rva is wanted; the name must end inside its section.
  bool nameIs(uint32_t rva, std::string_view wanted) const {
    const std::optional<uint64_t> start = m_image.mapRva(rva, wanted.size() + 1);
    if (!start) return false;
    const uint8_t* p = m_bytes.data() + *start;
    if (!std::equal(wanted.begin(), wanted.end(), p,
                    [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; })) {
      return false;
    }
    return p[wanted.size()] == 0 && wanted.size() < kMaxNameLength;
  }

  std::span<const uint8_t> m_bytes;
  const PeImage& m_image;
};

}  // namespace

bool exportsName(std::span<const uint8_t> image, std::string_view name) {
  if (name.empty()) return false;
  Result<PeImage> headers = PeImage::read(SpanSource(image));
  if (!headers) return false;
  return ExportReader(image, *headers).names(name);
}

Result<bool> exportsName(platform::Env& env, const std::filesystem::path& path,
                         std::string_view name) {
  Result<platform::HostFile> file = platform::HostFile::open(env, path, platform::OpenMode::kRead);
  if (!file) return file.status();
  Result<std::string> bytes = file->readAll();
  if (!bytes) return bytes.status();
  return exportsName(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()),
      name);
}

}  // namespace veldiag::environment
