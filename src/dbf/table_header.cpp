#include "dbf/table_header.h"

#include <fmt/format.h>

#include "base/bytes.h"
#include "base/text.h"
#include "dbf/dbf_layout.h"

namespace veldiag::dbf {

namespace {

int fullYear(int stored) {
  if (stored >= 100) return 1900 + stored;
  if (stored < 80) return 2000 + stored;
  return 1900 + stored;
}

// A descriptor name: up to 10 characters, NUL-padded; whatever follows the first NUL is ignored.
std::string descriptorName(const uint8_t* p) {
  size_t n = 0;
  while (n < kDescriptorNameSize && p[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(p), n);
}

// The type letters FoxPro-family engines define for these versions; '0' is the hidden
// _NullFlags column. A descriptor with any other letter is one those engines refuse.
bool isKnownType(char type) {
  switch (type) {
    case 'C':
    case 'N':
    case 'F':
    case 'L':
    case 'D':
    case 'M':
    case 'G':
    case 'P':
    case 'W':
    case 'I':
    case 'B':
    case 'Y':
    case 'T':
    case 'V':
    case 'Q':
    case '0':
      return true;
    default:
      return false;
  }
}

CodeStatus checkField(const FieldInfo& f, size_t index) {
  if (f.name.empty()) {
    return CodeStatus::fail(kErrFieldDescriptors, fmt::format("field {} has no name", index + 1));
  }
  for (char c : f.name) {
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) {
      return CodeStatus::fail(kErrFieldDescriptors,
                              fmt::format("field {} has a control byte in its name", index + 1));
    }
  }
  if (!isKnownType(f.type)) {
    auto letter = static_cast<unsigned char>(f.type);
    return CodeStatus::fail(
        kErrFieldDescriptors,
        fmt::format("field {} ({}) has type byte 0x{:02X}{}, which no FoxPro table defines",
                    index + 1, f.name, letter,
                    letter >= 0x20 && letter < 0x7F ? fmt::format(" '{}'", f.type) : ""));
  }
  if (f.length == 0) {
    return CodeStatus::fail(kErrFieldDescriptors,
                            fmt::format("field {} ({}) has width 0", index + 1, f.name));
  }
  int fixed = fixedWidthOf(f.type);
  bool widthOk = fixed == 0 || f.length == fixed;
  if (isMemoType(f.type)) widthOk = f.length == 4 || f.length == 10;
  if ((f.type == 'V' || f.type == 'Q') && f.length > 254) widthOk = false;
  if (!widthOk) {
    return CodeStatus::fail(
        kErrFieldDescriptors,
        fmt::format("field {} ({}) of type {} has width {}", index + 1, f.name, f.type, f.length));
  }
  if ((f.type == 'N' || f.type == 'F') && (f.length > 20 || f.decimals >= f.length)) {
    return CodeStatus::fail(kErrFieldDescriptors,
                            fmt::format("field {} ({}) has width {} with {} decimals", index + 1,
                                        f.name, f.length, f.decimals));
  }
  return {};
}

}  // namespace

bool TableHeader::hasMemoFields() const {
  for (const auto& f : fields) {
    if (isMemoType(f.type)) return true;
  }
  return false;
}

bool TableHeader::hasIndexFlag() const { return (flags & kFlagHasIndex) != 0; }

bool TableHeader::isVisualFoxPro() const { return isVisualVersion(version); }

std::optional<HeaderPrefix> decodeHeaderPrefix(std::string_view first32) {
  if (first32.size() < kHeaderSize) return std::nullopt;
  const auto* p = reinterpret_cast<const uint8_t*>(first32.data());
  HeaderPrefix prefix;
  prefix.version = p[kVersionOffset];
  prefix.storedYear = p[kDateOffset];
  prefix.month = p[kDateOffset + 1];
  prefix.day = p[kDateOffset + 2];
  prefix.recordCount = readLE32(p + kRecordCountOffset);
  prefix.headerLength = readLE16(p + kHeaderLengthOffset);
  prefix.recordLength = readLE16(p + kRecordLengthOffset);
  prefix.flags = p[kTableFlagsOffset];
  prefix.codePage = p[kCodePageOffset];
  return prefix;
}

const char* versionName(uint8_t version) {
  switch (version) {
    case kVersionFoxBase:
      return "FoxPro 2.x, no memo";
    case kVersionFoxProMemo:
      return "FoxPro 2.x with memo";
    case kVersionVisual:
      return "Visual FoxPro";
    case kVersionVisualAuto:
      return "Visual FoxPro, autoincrement";
    case kVersionVisualVarchar:
      return "Visual FoxPro, varchar";
    default:
      return "unknown";
  }
}

const char* codePageName(uint8_t mark) {
  switch (mark) {
    case 0x00:
      return "none";
    case 0x01:
      return "437";
    case 0x02:
      return "850";
    case 0x03:
      return "1252";
    case 0x04:
      return "Mac Roman";
    case 0x64:
      return "852";
    case 0x65:
      return "866";
    case 0x66:
      return "865";
    case 0x67:
      return "861";
    case 0x68:
      return "895";
    case 0x69:
      return "620";
    case 0x6A:
      return "737";
    case 0x6B:
      return "857";
    case 0x78:
      return "950";
    case 0x79:
      return "949";
    case 0x7A:
      return "936";
    case 0x7B:
      return "932";
    case 0x7C:
      return "874";
    case 0x7D:
      return "1255";
    case 0x7E:
      return "1256";
    case 0xC8:
      return "1250";
    case 0xC9:
      return "1251";
    case 0xCA:
      return "1254";
    case 0xCB:
      return "1253";
    case 0xCC:
      return "1257";
    default:
      return "unknown";
  }
}

uint16_t declaredHeaderLength(std::string_view first32) {
  const std::optional<HeaderPrefix> prefix = decodeHeaderPrefix(first32);
  return prefix ? prefix->headerLength : 0;
}

CodeStatus decodeTableHeader(std::string_view bytes, TableHeader* header) {
  if (bytes.size() < kHeaderSize) {
    return CodeStatus::fail(kErrHeader, fmt::format("file holds {} bytes, shorter than the "
                                                    "32-byte table header",
                                                    bytes.size()));
  }
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  const HeaderPrefix prefix = *decodeHeaderPrefix(bytes);
  TableHeader h;
  h.version = prefix.version;
  if (!isKnownVersion(h.version)) {
    return CodeStatus::fail(kErrVersion,
                            fmt::format("version byte 0x{:02X} at offset 0 is not a FoxPro table "
                                        "version this engine supports",
                                        h.version));
  }
  h.year = fullYear(prefix.storedYear);
  h.month = prefix.month;
  h.day = prefix.day;
  h.recordCount = prefix.recordCount;
  h.headerLength = prefix.headerLength;
  h.recordLength = prefix.recordLength;
  h.flags = prefix.flags;
  h.codePage = prefix.codePage;

  if (h.headerLength < kHeaderSize + 1) {
    return CodeStatus::fail(kErrHeaderLength,
                            fmt::format("header length {} at offset 8 is too small to hold a "
                                        "field descriptor",
                                        h.headerLength));
  }
  if (bytes.size() < h.headerLength) {
    return CodeStatus::fail(kErrHeader, fmt::format("file holds {} bytes, shorter than its header "
                                                    "length {}",
                                                    bytes.size(), h.headerLength));
  }

  // Descriptors run until the terminator; the header length bounds the search.
  size_t pos = kHeaderSize;
  bool terminated = false;
  while (pos < h.headerLength) {
    if (p[pos] == kDescriptorTerminator) {
      terminated = true;
      break;
    }
    if (pos + kDescriptorSize > h.headerLength) break;
    if (h.fields.size() == kMaxFields) break;
    FieldInfo f;
    const uint8_t* d = p + pos;
    f.name = toUpper(descriptorName(d));
    f.type = asciiUpper(static_cast<char>(d[kDescriptorTypeOffset]));
    f.length = d[kDescriptorLengthOffset];
    f.decimals = d[kDescriptorDecimalsOffset];
    f.flags = d[kDescriptorFlagsOffset];
    f.autoNext = static_cast<int32_t>(readLE32(d + kDescriptorAutoNextOffset));
    f.autoStep = d[kDescriptorAutoStepOffset];
    if (f.type != 'N' && f.type != 'F' && f.type != 'B') f.decimals = 0;
    if (auto st = checkField(f, h.fields.size()); !st.isOk()) return st;
    // Names may repeat (dBASE writes such tables); a lookup by name finds the first.
    h.fields.push_back(std::move(f));
    pos += kDescriptorSize;
  }
  if (!terminated) {
    return CodeStatus::fail(kErrFieldDescriptors,
                            fmt::format("no descriptor terminator (0x0D) before the header length "
                                        "{}",
                                        h.headerLength));
  }
  if (h.fields.empty()) {
    return CodeStatus::fail(kErrFieldDescriptors, "the table declares no fields");
  }
  // Whatever lies between the terminator and the header length (nothing, the 0x00 of the
  // dBASE III convention, the 263-byte VFP backlink) is kept; the record area is checked
  // against the file size by checkRecordArea.
  size_t descriptorsEnd = pos + 1;
  h.backlink.assign(bytes.substr(descriptorsEnd, h.headerLength - descriptorsEnd));
  int expected = assignFieldOffsets(h.fields);
  if (expected != h.recordLength) {
    return CodeStatus::fail(kErrRecordLength,
                            fmt::format("record length {} at offset 10 differs from 1 + the field "
                                        "widths = {}",
                                        h.recordLength, expected));
  }
  *header = std::move(h);
  return {};
}

CodeStatus checkRecordArea(const TableHeader& h, uint64_t fileSize) {
  if (fileSize < h.headerLength) {
    return CodeStatus::fail(kErrHeader, fmt::format("file of {} bytes is shorter than its header "
                                                    "length {}",
                                                    fileSize, h.headerLength));
  }
  uint64_t area = fileSize - h.headerLength;
  uint64_t declared = uint64_t(h.recordCount) * h.recordLength;
  if (declared > area) {
    return CodeStatus::fail(kErrRecordCount,
                            fmt::format("record count {} needs {} bytes of records but the file "
                                        "holds {}",
                                        h.recordCount, declared, area));
  }
  uint64_t rest = area - declared;
  uint64_t wholeExtra = rest / h.recordLength;
  uint64_t partial = rest % h.recordLength;
  if (wholeExtra > 1) {
    return CodeStatus::fail(kErrRecordCount,
                            fmt::format("record count {} leaves {} whole records after the last "
                                        "counted one",
                                        h.recordCount, wholeExtra));
  }
  if (partial > 1) {
    return CodeStatus::fail(
        kErrTruncated, fmt::format("the file ends {} bytes into a record at offset {}", partial,
                                   fileSize - partial));
  }
  return {};
}

int assignFieldOffsets(std::vector<FieldInfo>& fields) {
  int offset = 1;
  for (auto& f : fields) {
    f.offset = offset;
    offset += f.length;
  }
  return offset;
}

std::string encodeTableHeader(const TableHeader& h) {
  std::vector<FieldInfo> fields = h.fields;
  int recordLength = assignFieldOffsets(fields);
  size_t length = kHeaderSize + fields.size() * kDescriptorSize + 1 + h.backlink.size();
  std::string out(length, '\0');
  auto* p = reinterpret_cast<uint8_t*>(out.data());
  p[kVersionOffset] = h.version;
  p[kDateOffset] = uint8_t(h.year % 100);
  p[kDateOffset + 1] = uint8_t(h.month);
  p[kDateOffset + 2] = uint8_t(h.day);
  writeLE32(p + kRecordCountOffset, h.recordCount);
  writeLE16(p + kHeaderLengthOffset, uint16_t(length));
  writeLE16(p + kRecordLengthOffset, uint16_t(recordLength));
  p[kTableFlagsOffset] = h.flags;
  p[kCodePageOffset] = h.codePage;
  size_t pos = kHeaderSize;
  for (const auto& f : fields) {
    uint8_t* d = p + pos;
    for (size_t i = 0; i < f.name.size() && i < kDescriptorNameSize - 1; ++i) {
      d[i] = uint8_t(asciiUpper(f.name[i]));
    }
    d[kDescriptorTypeOffset] = uint8_t(f.type);
    writeLE32(d + kDescriptorDisplacementOffset, uint32_t(f.offset));
    d[kDescriptorLengthOffset] = uint8_t(f.length);
    d[kDescriptorDecimalsOffset] = uint8_t(f.decimals);
    d[kDescriptorFlagsOffset] = f.flags;
    writeLE32(d + kDescriptorAutoNextOffset, uint32_t(f.autoNext));
    d[kDescriptorAutoStepOffset] = f.autoStep;
    pos += kDescriptorSize;
  }
  p[pos++] = kDescriptorTerminator;
  std::copy(h.backlink.begin(), h.backlink.end(), out.begin() + long(pos));
  return out;
}

int findField(const std::vector<FieldInfo>& fields, std::string_view name) {
  for (size_t i = 0; i < fields.size(); ++i) {
    if (equalsIgnoreCase(fields[i].name, name)) return int(i);
  }
  return -1;
}

int fixedWidthOf(char type) {
  switch (type) {
    case 'L':
      return 1;
    case 'D':
      return 8;
    case 'I':
      return 4;
    case 'B':
    case 'Y':
    case 'T':
      return 8;
    default:
      return 0;
  }
}

}  // namespace veldiag::dbf
