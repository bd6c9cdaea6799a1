#include "sample/shell_link_writer.h"

#include <array>

#include "base/bytes.h"

namespace veldiag::sample {
namespace {

constexpr uint32_t kHeaderSize = 0x4C;
// The link class id 00021401-0000-0000-C000-000000000046 as stored (first three parts little
// endian).
constexpr std::array<uint8_t, 16> kLinkClassId = {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                                  0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
constexpr uint32_t kHasLinkInfo = 0x00000002;
constexpr uint32_t kIsUnicode = 0x00000080;
constexpr uint32_t kFileAttributeArchive = 0x00000020;
constexpr uint32_t kShowNormal = 1;

constexpr uint32_t kVolumeIdAndLocalBasePath = 0x1;
constexpr uint32_t kCommonNetworkRelativeLinkAndPathSuffix = 0x2;
constexpr uint32_t kDriveFixed = 3;
constexpr uint32_t kSampleSerialNumber = 0x5156454E;

void put32(std::vector<uint8_t>& out, uint32_t value) {
  uint8_t b[4];
  writeLE32(b, value);
  out.insert(out.end(), b, b + 4);
}

void set32(std::vector<uint8_t>& out, size_t at, uint32_t value) { writeLE32(&out[at], value); }

// The code points of UTF-8 text; a byte that starts no valid sequence stands for itself.
std::vector<uint32_t> codePoints(const std::string& text) {
  std::vector<uint32_t> points;
  for (size_t i = 0; i < text.size();) {
    uint8_t lead = uint8_t(text[i]);
    size_t length = lead < 0x80           ? 1
                    : (lead >> 5) == 0x6  ? 2
                    : (lead >> 4) == 0xE  ? 3
                    : (lead >> 3) == 0x1E ? 4
                                          : 0;
    uint32_t point = length == 1   ? lead
                     : length == 2 ? lead & 0x1F
                     : length == 3 ? lead & 0x0F
                                   : lead & 0x07;
    bool valid = length > 0 && i + length <= text.size();
    for (size_t k = 1; valid && k < length; ++k) {
      uint8_t next = uint8_t(text[i + k]);
      valid = (next & 0xC0) == 0x80;
      point = (point << 6) | (next & 0x3F);
    }
    if (!valid) {
      points.push_back(lead);
      ++i;
      continue;
    }
    points.push_back(point);
    i += length;
  }
  return points;
}

// ANSI in the Western code page: ASCII and Latin-1 letters as they are, anything else "?".
void putAnsi(std::vector<uint8_t>& out, const std::string& text) {
  for (uint32_t point : codePoints(text)) {
    out.push_back(point < 0x80 || (point >= 0xA0 && point <= 0xFF) ? uint8_t(point) : '?');
  }
  out.push_back(0);
}

void put16(std::vector<uint8_t>& out, uint32_t unit) {
  out.push_back(uint8_t(unit));
  out.push_back(uint8_t(unit >> 8));
}

// UTF-16 little endian, surrogate pairs beyond the basic plane.
void putUnicode(std::vector<uint8_t>& out, const std::string& text) {
  for (uint32_t point : codePoints(text)) {
    if (point >= 0x10000) {
      point -= 0x10000;
      put16(out, 0xD800 | (point >> 10));
      put16(out, 0xDC00 | (point & 0x3FF));
    } else {
      put16(out, point);
    }
  }
  put16(out, 0);
}

std::vector<uint8_t> linkInfo(const ShellLinkContents& contents) {
  bool network = !contents.shareName.empty();
  bool unicodeOffsets = contents.unicode && !network;
  uint32_t headerSize = unicodeOffsets ? 0x24 : 0x1C;
  std::vector<uint8_t> info(headerSize, 0);
  set32(info, 4, headerSize);
  set32(info, 8, network ? kCommonNetworkRelativeLinkAndPathSuffix : kVolumeIdAndLocalBasePath);
  if (network) {
    // Common network relative link: size, flags, net name offset, device name offset, provider
    // type, then the net name.
    set32(info, 20, uint32_t(info.size()));
    size_t link = info.size();
    put32(info, 0);
    put32(info, 0);
    put32(info, 0x14);
    put32(info, 0);
    put32(info, 0);
    putAnsi(info, contents.shareName);
    set32(info, link, uint32_t(info.size() - link));
  } else {
    // Volume id: size, drive type, serial number, label offset, then the (empty) label.
    set32(info, 12, uint32_t(info.size()));
    size_t volume = info.size();
    put32(info, 0);
    put32(info, kDriveFixed);
    put32(info, kSampleSerialNumber);
    put32(info, 0x10);
    info.push_back(0);
    set32(info, volume, uint32_t(info.size() - volume));
    set32(info, 16, uint32_t(info.size()));
    putAnsi(info, contents.target);
  }
  set32(info, 24, uint32_t(info.size()));
  putAnsi(info, contents.pathSuffix);
  if (unicodeOffsets) {
    set32(info, 28, uint32_t(info.size()));
    putUnicode(info, contents.target);
    set32(info, 32, uint32_t(info.size()));
    putUnicode(info, contents.pathSuffix);
  }
  set32(info, 0, uint32_t(info.size()));
  return info;
}

}  // namespace

std::vector<uint8_t> shellLink(const ShellLinkContents& contents) {
  std::vector<uint8_t> out;
  put32(out, kHeaderSize);
  out.insert(out.end(), kLinkClassId.begin(), kLinkClassId.end());
  put32(out, kHasLinkInfo | (contents.unicode ? kIsUnicode : 0));
  put32(out, kFileAttributeArchive);
  out.resize(out.size() + 3 * 8 + 4 + 4, 0);  // creation, access, write times; size; icon index
  put32(out, kShowNormal);
  out.resize(kHeaderSize, 0);  // hot key, reserved
  std::vector<uint8_t> info = linkInfo(contents);
  out.insert(out.end(), info.begin(), info.end());
  put32(out, 0);  // terminal block
  return out;
}

}  // namespace veldiag::sample
