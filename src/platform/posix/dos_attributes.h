// DOS file attributes (read-only, hidden, system, directory, archive) of host files. Where the
// file system keeps the real DOS bits in an extended attribute they are used: Samba's
// "user.DOSATTRIB" (a hex text "0x20", or that text followed by the binary record Samba writes) and
// ntfs-3g's "system.ntfs_attrib_be" (four bytes, big-endian). Elsewhere the host's own signs stand
// in: a leading "." means hidden, a missing write permission means read-only. System is only ever
// known from the extended attributes.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/dos_attributes.h"

namespace veldiag::platform {

// The DOS bits held in a "user.DOSATTRIB" value, or nullopt when it cannot be read.
std::optional<uint32_t> decodeSambaDosAttrib(std::string_view value);
// value with its DOS bits replaced by bits, in the same layout; nullopt when it cannot be read.
std::optional<std::string> reencodeSambaDosAttrib(std::string_view value, uint32_t bits);
// The bits of a "system.ntfs_attrib_be" value (four bytes), or nullopt.
std::optional<uint32_t> decodeNtfsAttrib(std::string_view value);

// The attributes of hostPath (symbolic links followed). kNotFound when it does not exist.
Result<uint32_t> readAttributes(const std::filesystem::path& hostPath);
// The same for a file whose stat() result the caller has already.
uint32_t attributesFromStat(const std::filesystem::path& hostPath, const struct stat& st);

// Clears read-only, hidden, system and archive where the host can: the extended attributes are
// rewritten and a file without any write permission gets the owner's. A hidden-by-name file stays
// hidden (renaming it would change its name).
Status setNormalAttributes(const std::filesystem::path& hostPath);

// Adds bits to the DOS attributes kept in "user.DOSATTRIB" of hostPath (created as the hex text
// when missing), as a Windows client on a share would. kUnsupported when the file system refuses
// extended attributes.
Status addAttributes(const std::filesystem::path& hostPath, uint32_t bits);

}  // namespace veldiag::platform
