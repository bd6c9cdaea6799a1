#include "sample/pe_writer.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "sample/file_writer.h"

namespace veldiag::sample {
namespace {

constexpr uint32_t kPeHeaderOffset = 0x80;
constexpr uint32_t kFileAlignment = 0x200;
constexpr uint32_t kSectionAlignment = 0x1000;
constexpr uint32_t kImageBase = 0x400000;
constexpr uint32_t kHeadersSize = 0x200;
constexpr uint32_t kTextRva = 0x1000;
constexpr uint32_t kTextFileOffset = 0x200;
constexpr uint32_t kResourceRva = 0x2000;
constexpr uint32_t kResourceFileOffset = 0x400;
constexpr uint16_t kOptionalHeaderSize = 224;
constexpr uint32_t kChecksumField = kPeHeaderOffset + 4 + 20 + 64;

uint32_t alignUp(uint32_t value, uint32_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

void put16(std::string& out, size_t offset, uint16_t value) {
  writeLE16(reinterpret_cast<uint8_t*>(out.data() + offset), value);
}
void put32(std::string& out, size_t offset, uint32_t value) {
  writeLE32(reinterpret_cast<uint8_t*>(out.data() + offset), value);
}
void append16(std::string& out, uint16_t value) {
  out.push_back(char(value & 0xFF));
  out.push_back(char(value >> 8));
}
void append32(std::string& out, uint32_t value) {
  append16(out, uint16_t(value));
  append16(out, uint16_t(value >> 16));
}
void appendUtf16(std::string& out, std::string_view text) {
  for (char c : text) append16(out, uint8_t(c));  // Latin-1 maps one to one
  append16(out, 0);
}
void padTo4(std::string& out) {
  while (out.size() % 4 != 0) out.push_back('\0');
}

// One node of the version resource: length, value length, type, key, value, children, each
// part starting on a 4-byte boundary of the resource.
std::string versionNode(std::string_view key, std::string_view value, uint16_t valueLength,
                        uint16_t type, const std::vector<std::string>& children) {
  std::string node(6, '\0');
  appendUtf16(node, key);
  padTo4(node);
  node += value;
  for (const auto& child : children) {
    padTo4(node);
    node += child;
  }
  put16(node, 0, uint16_t(node.size()));
  put16(node, 2, valueLength);
  put16(node, 4, type);
  return node;
}

std::string stringNode(std::string_view key, std::string_view text) {
  std::string value;
  appendUtf16(value, text);
  return versionNode(key, value, uint16_t(text.size() + 1), 1, {});
}

std::string versionText(const std::array<uint16_t, 4>& v) {
  return std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]) + "." +
         std::to_string(v[3]);
}

std::string versionInfo(const PeImageInfo& info) {
  const uint32_t high = (uint32_t(info.fileVersion[0]) << 16) | info.fileVersion[1];
  const uint32_t low = (uint32_t(info.fileVersion[2]) << 16) | info.fileVersion[3];
  std::string fixed;
  append32(fixed, 0xFEEF04BD);  // signature
  append32(fixed, 0x00010000);  // structure version 1.0
  append32(fixed, high);        // file version
  append32(fixed, low);
  append32(fixed, high);  // product version
  append32(fixed, low);
  append32(fixed, 0x3F);        // flags mask
  append32(fixed, 0);           // flags
  append32(fixed, 0x00040004);  // VOS_NT_WINDOWS32
  append32(fixed, 1);           // VFT_APP
  append32(fixed, 0);           // subtype
  append32(fixed, 0);           // date
  append32(fixed, 0);

  const std::string version = versionText(info.fileVersion);
  const std::string table = versionNode(
      "040904B0", "", 0, 1,
      {stringNode("CompanyName", info.companyName),
       stringNode("FileDescription", info.fileDescription), stringNode("FileVersion", version),
       stringNode("OriginalFilename", info.originalFilename),
       stringNode("ProductName", info.productName), stringNode("ProductVersion", version)});
  std::string translation;
  append16(translation, 0x0409);  // US English
  append16(translation, 0x04B0);  // Unicode
  const std::string var = versionNode("Translation", translation, 4, 0, {});
  return versionNode("VS_VERSION_INFO", fixed, uint16_t(fixed.size()), 0,
                     {versionNode("StringFileInfo", "", 0, 1, {table}),
                      versionNode("VarFileInfo", "", 0, 1, {var})});
}

// The resource section: three directory levels, one data entry, the version resource.
std::string resourceSection(const PeImageInfo& info) {
  std::string out;
  auto directory = [&out](uint32_t id, uint32_t target) {
    append32(out, 0);  // characteristics
    append32(out, 0);  // time stamp
    append32(out, 0);  // version
    append16(out, 0);  // named entries
    append16(out, 1);  // id entries
    append32(out, id);
    append32(out, target);
  };
  directory(16, 0x80000000u | 0x18);  // RT_VERSION
  directory(1, 0x80000000u | 0x30);   // VS_VERSION_INFO
  directory(0x0409, 0x48);            // language -> data entry
  const std::string versionResource = versionInfo(info);
  append32(out, kResourceRva + 0x58);
  append32(out, uint32_t(versionResource.size()));
  append32(out, 0);  // code page
  append32(out, 0);
  out += versionResource;
  return out;
}

void putSectionHeader(std::string& image, size_t at, std::string_view name, uint32_t virtualSize,
                      uint32_t rva, uint32_t rawSize, uint32_t rawOffset, uint32_t flags) {
  image.replace(at, name.size(), name);
  put32(image, at + 8, virtualSize);
  put32(image, at + 12, rva);
  put32(image, at + 16, rawSize);
  put32(image, at + 20, rawOffset);
  put32(image, at + 36, flags);
}

// The header checksum: 16-bit one's-complement style sum over the file with the checksum field
// taken as zero, plus the file length.
uint32_t peChecksum(const std::string& image) {
  uint64_t sum = 0;
  for (size_t i = 0; i + 1 < image.size(); i += 2) {
    if (i == kChecksumField || i == kChecksumField + 2) continue;
    sum += uint8_t(image[i]) | (uint8_t(image[i + 1]) << 8);
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  if (image.size() % 2 == 1) {
    sum += uint8_t(image.back());
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  sum = (sum & 0xFFFF) + (sum >> 16);
  return uint32_t(sum + image.size());
}

uint32_t exportRva(const std::string& resources) {
  return kResourceRva + alignUp(uint32_t(resources.size()), kSectionAlignment);
}

// The export directory at rva: the directory, the function table (every entry the code's
// start), the name pointer table, the ordinal table, the library's name, then the names.
std::string exportSection(std::vector<std::string> names, uint32_t rva) {
  if (names.empty()) return {};
  std::sort(names.begin(), names.end());
  const uint32_t n = uint32_t(names.size());
  const uint32_t functions = 40;
  const uint32_t nameTable = functions + 4 * n;
  const uint32_t ordinals = nameTable + 4 * n;
  const uint32_t libraryName = ordinals + 2 * n;
  std::string section(libraryName, '\0');
  section += std::string_view("sample.dll\0", 11);
  put32(section, 12, rva + libraryName);
  put32(section, 16, 1);  // ordinal base
  put32(section, 20, n);
  put32(section, 24, n);
  put32(section, 28, rva + functions);
  put32(section, 32, rva + nameTable);
  put32(section, 36, rva + ordinals);
  for (uint32_t i = 0; i < n; ++i) {
    put32(section, functions + 4 * i, kTextRva);
    put32(section, nameTable + 4 * i, rva + uint32_t(section.size()));
    put16(section, ordinals + 2 * i, uint16_t(i));
    section += names[i];
    section += '\0';
  }
  return section;
}

// The import descriptors at rva, one per DLL, each importing one function by name ("Entry"):
// the descriptors (the all-zero one ends them), a lookup table and an address table per DLL (the
// name's entry, then zero), the hint/name entries, then the DLL names.
std::string importPart(const std::vector<std::string>& dlls, uint32_t rva) {
  if (dlls.empty()) return {};
  const uint32_t n = uint32_t(dlls.size());
  const uint32_t lookups = 20 * (n + 1);
  const uint32_t addresses = lookups + 8 * n;
  const uint32_t hintName = addresses + 8 * n;
  std::string part(hintName, '\0');
  part += std::string_view("\0\0Entry\0", 8);  // hint 0, the name, NUL (even length)
  for (uint32_t i = 0; i < n; ++i) {
    put32(part, 20 * i, rva + lookups + 8 * i);
    put32(part, 20 * i + 12, rva + uint32_t(part.size()));
    put32(part, 20 * i + 16, rva + addresses + 8 * i);
    put32(part, lookups + 8 * i, rva + hintName);
    put32(part, addresses + 8 * i, rva + hintName);
    part += dlls[i];
    part += '\0';
  }
  return part;
}

}  // namespace

PeImageInfo testMakerImageInfo() {
  PeImageInfo info;
  info.fileVersion = {6, 2, 0, 15};
  info.productName = "Veldrin";
  info.fileDescription = "Veldrin Test Maker";
  info.originalFilename = "veldrin.exe";
  return info;
}

PeImageInfo playerImageInfo() {
  PeImageInfo info;
  info.fileVersion = {3, 1, 0, 7};
  info.productName = "QuenGame";
  info.fileDescription = "QuenGame Classroom Player";
  info.originalFilename = "quengame.exe";
  return info;
}

std::string buildPeImage(const PeImageInfo& info) {
  static constexpr uint8_t kCode[] = {0x31, 0xC0, 0xC3};  // xor eax, eax; ret
  const std::string resources = resourceSection(info);
  const uint32_t resourceRawSize = alignUp(uint32_t(resources.size()), kFileAlignment);
  std::string exports = exportSection(info.exports, exportRva(resources));
  const uint32_t exportBytes = uint32_t(exports.size());
  uint32_t importOffset = 0;
  if (!info.imports.empty()) {
    exports.resize(alignUp(exportBytes, 4), '\0');
    importOffset = uint32_t(exports.size());
    exports += importPart(info.imports, exportRva(resources) + importOffset);
  }
  const uint32_t exportRawSize = alignUp(uint32_t(exports.size()), kFileAlignment);
  std::string image(kResourceFileOffset + resourceRawSize + exportRawSize, '\0');

  // DOS header; the DOS program starts right after it (4 paragraphs).
  image[0] = 'M';
  image[1] = 'Z';
  put16(image, 0x02, kPeHeaderOffset);  // bytes in the last page
  put16(image, 0x04, 1);                // pages
  put16(image, 0x08, 4);                // header paragraphs
  put16(image, 0x0C, 0xFFFF);           // maximum extra paragraphs
  put16(image, 0x10, 0xB8);             // initial SP
  put16(image, 0x18, 0x40);             // relocation table offset
  put32(image, 0x3C, kPeHeaderOffset);
  // push cs; pop ds; mov dx, 0Eh; mov ah, 9; int 21h; mov ax, 4C01h; int 21h; then the text.
  static constexpr uint8_t kStub[] = {0x0E, 0x1F, 0xBA, 0x0E, 0x00, 0xB4, 0x09,
                                      0xCD, 0x21, 0xB8, 0x01, 0x4C, 0xCD, 0x21};
  image.replace(0x40, sizeof kStub, reinterpret_cast<const char*>(kStub), sizeof kStub);
  const std::string_view notice = "This program needs Windows.\r\n$";
  image.replace(0x40 + sizeof kStub, notice.size(), notice);

  const size_t pe = kPeHeaderOffset;
  image.replace(pe, 4, std::string_view("PE\0\0", 4));
  put16(image, pe + 4, info.machine);             // i386 unless asked
  put16(image, pe + 6, exports.empty() ? 2 : 3);  // sections
  put16(image, pe + 20, kOptionalHeaderSize);
  // executable, 32-bit, relocations/lines/symbols stripped; a DLL when it exports
  put16(image, pe + 22, info.exports.empty() ? 0x010F : 0x210F);

  const size_t opt = pe + 24;
  const uint32_t imageSize =
      exportRva(resources) + alignUp(uint32_t(exports.size()), kSectionAlignment);
  put16(image, opt + 0, 0x10B);            // PE32
  image[opt + 2] = 6;                      // linker version
  put32(image, opt + 4, kFileAlignment);   // size of code
  put32(image, opt + 8, resourceRawSize);  // size of initialised data
  put32(image, opt + 16, kTextRva);        // entry point
  put32(image, opt + 20, kTextRva);        // base of code
  put32(image, opt + 24, kResourceRva);    // base of data
  put32(image, opt + 28, kImageBase);
  put32(image, opt + 32, kSectionAlignment);
  put32(image, opt + 36, kFileAlignment);
  put16(image, opt + 40, 4);                    // operating system version 4.0
  put16(image, opt + 44, info.fileVersion[0]);  // image version
  put16(image, opt + 46, info.fileVersion[1]);
  put16(image, opt + 48, 4);  // subsystem version 4.0
  put32(image, opt + 56, imageSize);
  put32(image, opt + 60, kHeadersSize);
  put16(image, opt + 68, 2);         // Windows GUI
  put32(image, opt + 72, 0x100000);  // stack reserve
  put32(image, opt + 76, 0x1000);    // stack commit
  put32(image, opt + 80, 0x100000);  // heap reserve
  put32(image, opt + 84, 0x1000);    // heap commit
  put32(image, opt + 92, 16);        // data directories
  put32(image, opt + 96 + 2 * 8, kResourceRva);
  put32(image, opt + 96 + 2 * 8 + 4, uint32_t(resources.size()));

  const size_t sections = opt + kOptionalHeaderSize;
  putSectionHeader(image, sections, ".text", sizeof kCode, kTextRva, kFileAlignment,
                   kTextFileOffset, 0x60000020);  // code, execute, read
  putSectionHeader(image, sections + 40, ".rsrc", uint32_t(resources.size()), kResourceRva,
                   resourceRawSize, kResourceFileOffset, 0x40000040);  // initialised data, read

  image.replace(kTextFileOffset, sizeof kCode, reinterpret_cast<const char*>(kCode), sizeof kCode);
  image.replace(kResourceFileOffset, resources.size(), resources);
  if (!exports.empty()) {
    put32(image, opt + 8, resourceRawSize + exportRawSize);
    if (exportBytes > 0) {
      put32(image, opt + 96, exportRva(resources));
      put32(image, opt + 96 + 4, exportBytes);
    }
    if (!info.imports.empty()) {
      put32(image, opt + 96 + 8, exportRva(resources) + importOffset);
      put32(image, opt + 96 + 8 + 4, uint32_t(exports.size()) - importOffset);
    }
    putSectionHeader(image, sections + 80, info.imports.empty() ? ".edata" : ".rdata",
                     uint32_t(exports.size()), exportRva(resources), exportRawSize,
                     kResourceFileOffset + resourceRawSize,
                     0x40000040);  // initialised data, read
    image.replace(kResourceFileOffset + resourceRawSize, exports.size(), exports);
  }
  put32(image, kChecksumField, peChecksum(image));
  return image;
}

Status writePeImage(platform::Env& env, const std::filesystem::path& path,
                    const PeImageInfo& info) {
  return writeFileAtomically(env, path, buildPeImage(info));
}

}  // namespace veldiag::sample
