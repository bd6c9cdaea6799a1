/*
 * Reads and changes the DOS attributes of host files through two extended attributes. splitSamba
 * takes a "user.DOSATTRIB" value apart into a SambaValue and joinSamba puts it back with the same
 * padding, so the Samba decode and re-encode functions change only the attribute word and the hex
 * text. attributesFromStat tries the Samba value, then the four-byte NTFS value, and falls back to
 * a leading dot for hidden; read-only always comes from the mode bits and access().
 * setNormalAttributes rewrites whichever of the two values decodes and may add owner write
 * permission, while addAttributes writes only the Samba value.
 */
#include "platform/dos_attributes.h"

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "base/bytes.h"

namespace veldiag::platform {

namespace {

constexpr const char* kSambaName = "user.DOSATTRIB";
constexpr const char* kNtfsName = "system.ntfs_attrib_be";

// Samba's value: a NUL-terminated hex text, then (in the binary form) a record aligned as Samba
// marshals it: version (2 bytes), level (2 bytes), then at a 4-byte boundary the info, whose
// attribute word is the first field in version 1 and the second in the later versions.
struct SambaValue {
  std::string hexText;
  bool hasRecord = false;
  uint16_t version = 0;
  uint16_t level = 0;
  std::string info;         // the record's bytes after the 4-byte alignment
  size_t attribOffset = 0;  // of the attribute word inside info
};

// Needs a "0x" or "0X" prefix and at least one digit, so "0x20" gives 32 while "20", "0x" or
// "0x2g" give nullopt; the check on i bounds how many digits are read.
std::optional<uint32_t> parseHex(std::string_view text) {
  if (text.size() < 3 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return std::nullopt;
  uint32_t value = 0;
  for (size_t i = 2; i < text.size(); ++i) {
    char c = text[i];
    int digit = (c >= '0' && c <= '9')   ? c - '0'
                : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                         : -1;
    if (digit < 0 || i > 10) return std::nullopt;
    value = (value << 4) | uint32_t(digit);
  }
  return value;
}

// Rounds up to a multiple of to: alignUp(5, 4) is 8 and alignUp(8, 4) stays 8.
size_t alignUp(size_t offset, size_t to) { return (offset + to - 1) / to * to; }

std::optional<SambaValue> splitSamba(std::string_view value) {
  SambaValue out;
  size_t nul = value.find('\0');
  out.hexText = std::string(value.substr(0, nul));
  if (nul == std::string_view::npos || nul + 1 >= value.size()) return out;
  size_t pos = alignUp(nul + 1, 2);
  if (pos + 4 > value.size()) return out;
  auto bytes = reinterpret_cast<const uint8_t*>(value.data());
  out.version = readLE16(bytes + pos);
  out.level = readLE16(bytes + pos + 2);
  pos = alignUp(pos + 4, 4);
  // Versions outside 1..5 are left unread, so their values are handled through the hex text alone.
  if (out.version < 1 || out.version > 5 || pos > value.size()) return out;
  out.info = std::string(value.substr(pos));
  out.attribOffset = out.version == 1 ? 0 : 4;
  // info must hold the whole 4-byte word at attribOffset before the record is used.
  if (out.info.size() < out.attribOffset + 4) return out;
  out.hasRecord = true;
  return out;
}

// Pads with the same 2- and 4-byte steps as splitSamba, so split-then-join keeps the offsets; info
// is the whole tail, so bytes after the attribute word come back unchanged.
std::string joinSamba(const SambaValue& v) {
  std::string out = v.hexText;
  out += '\0';
  if (!v.hasRecord) return out;
  out.resize(alignUp(out.size(), 2), '\0');
  uint8_t head[4];
  writeLE16(head, v.version);
  writeLE16(head + 2, v.level);
  out.append(reinterpret_cast<const char*>(head), 4);
  out.resize(alignUp(out.size(), 4), '\0');
  out += v.info;
  return out;
}

std::string hexTextOf(uint32_t bits) {
  static const char kDigits[] = "0123456789abcdef";
  std::string digits;
  // The do-while makes 0 give "0x0"; digits are lower case with no padding, so 0x20 gives "0x20".
  do {
    digits.insert(digits.begin(), kDigits[bits & 15]);
    bits >>= 4;
  } while (bits != 0);
  return "0x" + digits;
}

std::optional<std::string> readXattr(const std::filesystem::path& path, const char* name) {
  char buffer[512];
  // getxattr fails when the value is larger than the 512-byte buffer, so such a value is treated
  // like a missing one.
  ssize_t n = ::getxattr(path.c_str(), name, buffer, sizeof buffer);
  if (n < 0) return std::nullopt;
  return std::string(buffer, size_t(n));
}

Status writeXattr(const std::filesystem::path& path, const char* name, const std::string& value) {
  if (::setxattr(path.c_str(), name, value.data(), value.size(), 0) == 0) return Status::ok();
  int err = errno;
  // ENOTSUP becomes kUnsupported so callers can tell a file system without extended attributes
  // from other failures.
  if (err == ENOTSUP) return Status::unsupported(path.string() + ": no extended attributes here");
  return Status::fromErrno(err, path.string());
}

}  // namespace

std::optional<uint32_t> decodeSambaDosAttrib(std::string_view value) {
  auto split = splitSamba(value);
  if (!split) return std::nullopt;
  // When both are present, the binary record wins over the hex text.
  if (split->hasRecord) {
    return readLE32(reinterpret_cast<const uint8_t*>(split->info.data()) + split->attribOffset);
  }
  return parseHex(split->hexText);
}

std::optional<std::string> reencodeSambaDosAttrib(std::string_view value, uint32_t bits) {
  auto split = splitSamba(value);
  // A value with neither a record nor readable hex text is refused rather than rewritten.
  if (!split || (!split->hasRecord && !parseHex(split->hexText))) return std::nullopt;
  // An empty hex text stays empty, so a value that carried only the record keeps that layout.
  if (!split->hexText.empty()) split->hexText = hexTextOf(bits);
  if (split->hasRecord) {
    writeLE32(reinterpret_cast<uint8_t*>(split->info.data()) + split->attribOffset, bits);
  }
  return joinSamba(*split);
}

std::optional<uint32_t> decodeNtfsAttrib(std::string_view value) {
  // Anything other than exactly four bytes is unreadable.
  if (value.size() != 4) return std::nullopt;
  return readBE32(reinterpret_cast<const uint8_t*>(value.data()));
}

Result<uint32_t> readAttributes(const std::filesystem::path& hostPath) {
  struct stat st;
  if (::stat(hostPath.c_str(), &st) != 0) return Status::fromErrno(errno, hostPath.string());
  return attributesFromStat(hostPath, st);
}

uint32_t attributesFromStat(const std::filesystem::path& hostPath, const struct stat& st) {
  // The directory bit always comes from stat, never from the extended attributes.
  uint32_t bits = S_ISDIR(st.st_mode) ? kAttributeDirectory : 0;
  std::optional<uint32_t> dos;
  if (auto samba = readXattr(hostPath, kSambaName)) dos = decodeSambaDosAttrib(*samba);
  if (!dos) {
    if (auto ntfs = readXattr(hostPath, kNtfsName)) dos = decodeNtfsAttrib(*ntfs);
  }
  if (dos) {
    // Only the bits in kAttributesClearedByNormal are taken from the stored value.
    bits |= *dos & kAttributesClearedByNormal;
  } else {
    std::string name = hostPath.filename().string();
    // ".profile" counts as hidden; "." is excluded by the length check and ".." explicitly. The
    // name is only used when neither extended attribute decoded.
    if (name.size() > 1 && name[0] == '.' && name != "..") bits |= kAttributeHidden;
  }
  // Root passes every permission check, so the mode bits are looked at too; access() still
  // catches immutable files and read-only mounts.
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(hostPath.c_str(), W_OK) != 0) {
    bits |= kAttributeReadOnly;
  }
  return bits;
}

Status setNormalAttributes(const std::filesystem::path& hostPath) {
  struct stat st;
  if (::stat(hostPath.c_str(), &st) != 0) return Status::fromErrno(errno, hostPath.string());
  Status result;
  if (auto samba = readXattr(hostPath, kSambaName)) {
    if (auto bits = decodeSambaDosAttrib(*samba)) {
      // Clears the same bits that attributesFromStat reads, keeping the value's layout.
      auto encoded = reencodeSambaDosAttrib(*samba, *bits & ~kAttributesClearedByNormal);
      if (encoded) result = writeXattr(hostPath, kSambaName, *encoded);
    }
  }
  if (auto ntfs = readXattr(hostPath, kNtfsName)) {
    if (auto bits = decodeNtfsAttrib(*ntfs)) {
      std::string encoded(4, '\0');
      writeBE32(reinterpret_cast<uint8_t*>(encoded.data()), *bits & ~kAttributesClearedByNormal);
      Status st2 = writeXattr(hostPath, kNtfsName, encoded);
      // The first failure is kept: an NTFS write error is reported only when the Samba write
      // succeeded.
      if (result.isOk()) result = st2;
    }
  }
  // Only a file with no write bit at all is changed; 07777 keeps its other permission, setuid,
  // setgid and sticky bits and adds owner write.
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
    if (::chmod(hostPath.c_str(), (st.st_mode & 07777) | S_IWUSR) != 0 && result.isOk()) {
      result = Status::fromErrno(errno, hostPath.string());
    }
  }
  return result;
}

Status addAttributes(const std::filesystem::path& hostPath, uint32_t bits) {
  // Bits outside kAttributesClearedByNormal, such as directory, are never stored.
  bits &= kAttributesClearedByNormal;
  std::string encoded;
  auto samba = readXattr(hostPath, kSambaName);
  std::optional<uint32_t> current = samba ? decodeSambaDosAttrib(*samba) : std::nullopt;
  if (current) {
    auto reencoded = reencodeSambaDosAttrib(*samba, *current | bits);
    encoded = reencoded ? *reencoded : std::string();
  }
  // When no readable Samba value exists a fresh one is written as hex text plus NUL: bits 0x2 give
  // "0x2\0".
  if (encoded.empty()) encoded = hexTextOf(bits) + std::string(1, '\0');
  return writeXattr(hostPath, kSambaName, encoded);
}

}  // namespace veldiag::platform
