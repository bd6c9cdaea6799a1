/*
 * Reads a PE file's bytes, without loading it, to find whether its export name table holds a given
 * name and which DLLs its import descriptors name. PeImage::read parses the headers and provides
 * the data directories and mapRva. Reads go through offsets that mapRva returns for an RVA and a
 * length, and a missing result is taken as damage. ExportReader walks the export directory's name
 * pointer table, readImports walks the import descriptors, and readComponent gathers both, with
 * the machine type, into a ComponentImage. The Env overloads read the whole file and pass its
 * bytes on, returning a Status only when opening or reading fails.
 */
#include "environment/pe_exports.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "environment/pe_image.h"
#include "platform/host_file.h"

namespace veldiag::environment {
namespace {

// Data directory 0 holds the exports and directory 1 the imports, as the PE format orders them.
constexpr uint32_t kExportDirectoryIndex = 0;
constexpr uint32_t kImportDirectoryIndex = 1;
constexpr size_t kImportDescriptorSize = 20;
// Bounds the descriptor walk; a list with no all-zero end within this many entries is reported as
// unreadable.
constexpr uint32_t kMaxImportedDlls = 4096;
constexpr size_t kMaxDllNameLength = 256;
// Mapping the whole directory keeps the reads at offsets 24 (number of names) and 32 (name pointer
// table RVA) inside it.
constexpr size_t kExportDirectorySize = 40;
// The loader's own limits bound what a real file holds; more is damage, not a bigger table.
constexpr uint32_t kMaxSections = 96;
constexpr uint32_t kMaxExportNames = 65536;
constexpr size_t kMaxNameLength = 4096;

// Holds a view of the bytes and a reference to the parsed image, so both must outlive it; in this
// file it is only built as a temporary within one expression.
class ExportReader {
 public:
  ExportReader(std::span<const uint8_t> bytes, const PeImage& image)
      : m_bytes(bytes), m_image(image) {}

  bool names(std::string_view wanted) const {
    // exportsName reaches this code without a section-count check of its own, so the limit is
    // applied here as well.
    if (m_image.sectionCount() > kMaxSections) return false;
    const std::optional<PeDataDirectory> exports = m_image.dataDirectory(kExportDirectoryIndex);
    // A zero RVA or size means the image has no exports, which answers false rather than
    // signalling damage.
    if (!exports || exports->rva == 0 || exports->size == 0) return false;
    const std::optional<uint64_t> directory = m_image.mapRva(exports->rva, kExportDirectorySize);
    if (!directory) return false;
    const uint8_t* d = m_bytes.data() + *directory;
    const uint32_t nameCount = readLE32(d + 24);
    const uint32_t nameTableRva = readLE32(d + 32);
    // A count of 0xFFFFFFFF is refused here; a count of 0x10000 passes this check but fails the
    // mapping below, because a 256 KiB table cannot fit a 0x200-byte section.
    if (nameCount == 0 || nameCount > kMaxExportNames) return false;
    // Widening to 64 bits keeps the table length exact before it is handed to mapRva.
    const std::optional<uint64_t> table = m_image.mapRva(nameTableRva, uint64_t(nameCount) * 4);
    if (!table) return false;
    for (uint32_t i = 0; i < nameCount; ++i) {
      // Each entry is a 32-bit RVA of a name; the whole table was mapped above, so indexing by i
      // stays inside it.
      const uint32_t nameRva = readLE32(m_bytes.data() + *table + size_t(i) * 4);
      if (nameIs(nameRva, wanted)) return true;
    }
    return false;
  }

 private:
  // Whether the NUL-terminated name at rva is wanted; the name must end inside its section.
  bool nameIs(uint32_t rva, std::string_view wanted) const {
    // Maps the name and its terminator together, for example 18 bytes for "DllRegisterServer", so
    // a name that runs unterminated to the end of its section does not map.
    const std::optional<uint64_t> start = m_image.mapRva(rva, wanted.size() + 1);
    if (!start) return false;
    const uint8_t* p = m_bytes.data() + *start;
    // A case-sensitive byte comparison; casting each char to uint8_t makes bytes above 0x7F
    // compare the same whatever the signedness of char.
    if (!std::equal(wanted.begin(), wanted.end(), p,
                    [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; })) {
      return false;
    }
    // Checking for the terminator rejects a longer export that starts with wanted: for
    // "DllRegister", p[11] is 'S' rather than 0.
    return p[wanted.size()] == 0 && wanted.size() < kMaxNameLength;
  }

  std::span<const uint8_t> m_bytes;
  const PeImage& m_image;
};

// The DLL names of the import descriptors, up to the all-zero one that ends them; false when the
// directory or a name lies outside the file's sections (the loader would refuse the image).
bool readImports(std::span<const uint8_t> bytes, const PeImage& image,
                 std::vector<std::string>& dlls) {
  const std::optional<PeDataDirectory> imports = image.dataDirectory(kImportDirectoryIndex);
  // No import directory counts as readable, with an empty list.
  if (!imports || imports->rva == 0 || imports->size == 0) return true;
  for (uint32_t i = 0; i < kMaxImportedDlls; ++i) {
    // The 64-bit arithmetic keeps a large directory RVA from wrapping as i grows.
    const uint64_t rva = uint64_t(imports->rva) + uint64_t(i) * kImportDescriptorSize;
    const std::optional<uint64_t> at = image.mapRva(rva, kImportDescriptorSize);
    if (!at) return false;
    const uint8_t* d = bytes.data() + *at;
    // Twenty zero bytes end the list, and that end is the only way to return true once descriptors
    // exist.
    if (std::all_of(d, d + kImportDescriptorSize, [](uint8_t b) { return b == 0; })) return true;
    const uint32_t nameRva = readLE32(d + 12);
    const std::optional<uint64_t> name = image.mapRva(nameRva, 1);
    if (!name) return false;
    std::string dll;
    for (uint64_t p = *name; p < bytes.size() && bytes[p] != 0; ++p) {
      // A 257th character makes the name too long, and the whole list is then unreadable.
      if (dll.size() == kMaxDllNameLength) return false;
      dll.push_back(static_cast<char>(bytes[p]));
    }
    if (dll.empty() || !image.mapRva(nameRva, dll.size() + 1)) return false;
    dlls.push_back(std::move(dll));
  }
  return false;  // no end within the loader's limits
}

}  // namespace

// When readImports fails partway, importedDlls keeps the names read before the failure while
// importsReadable is false.
ComponentImage readComponent(std::span<const uint8_t> bytes, std::string_view entryPoint) {
  ComponentImage component;
  Result<PeImage> image = PeImage::read(SpanSource(bytes));
  if (!image) return component;
  component.isPe = true;
  component.machine = image->machine();
  // An empty entry point or more than 96 sections leaves exportsEntry false, while isPe stays
  // true.
  component.exportsEntry = !entryPoint.empty() && image->sectionCount() <= kMaxSections &&
                           ExportReader(bytes, *image).names(entryPoint);
  component.importsReadable =
      image->sectionCount() <= kMaxSections && readImports(bytes, *image, component.importedDlls);
  return component;
}

Result<ComponentImage> readComponent(platform::Env& env, const std::filesystem::path& path,
                                     std::string_view entryPoint) {
  Result<platform::HostFile> file = platform::HostFile::open(env, path, platform::OpenMode::kRead);
  if (!file) return file.status();
  Result<std::string> bytes = file->readAll();
  if (!bytes) return bytes.status();
  // The span views the local string, which lives until readComponent returns; the result holds
  // strings of its own.
  return readComponent(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()),
      entryPoint);
}

bool exportsName(std::span<const uint8_t> image, std::string_view name) {
  // An empty name answers false before the file is parsed.
  if (name.empty()) return false;
  Result<PeImage> headers = PeImage::read(SpanSource(image));
  if (!headers) return false;
  // No section-count check is needed at this point, because names() applies the limit itself.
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
