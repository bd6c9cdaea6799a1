// The fixed file version of a Windows executable, read from the PE file's own bytes: the DOS
// and PE headers, the section table, the resource directory (type RT_VERSION, name 1, the first
// language) and the VS_VERSION_INFO block with its VS_FIXEDFILEINFO. Nothing is loaded or run,
// and every offset and length in the file is checked before it is followed, so any bytes at all
// give either a version or a Status. The PE layout is Microsoft's published PE/COFF format; the
// headers are read by environment/pe_image.h; the writer of such files for the sample
// installation is sample/pe_writer.h.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/env.h"

namespace veldiag::environment {

struct FileVersion {
  uint16_t major = 0;
  uint16_t minor = 0;
  uint16_t build = 0;
  uint16_t revision = 0;

  bool operator==(const FileVersion&) const = default;
};

// kNotFound when the file has no version resource (or one without a fixed file version);
// kCorruption when the headers or the resource tree are damaged; kUnsupported for a file that
// is not a PE image (no "MZ", no "PE" signature) or an optional header of an unknown kind.
Result<FileVersion> readFileVersion(std::span<const uint8_t> image);
// The same from a file on the host, read through env; also kNotFound / kAccessDenied / kIoError
// from opening it, and kUnsupported for something that is not a regular file (a folder, a pipe).
Result<FileVersion> readFileVersion(platform::Env& env, const std::filesystem::path& path);

// "a.b.c.d" with each word in decimal; shortForm keeps what comes before the second ".".
std::string versionText(const FileVersion& version, bool shortForm);

// The version the environment facts show for an executable: versionText of its fixed file
// version, or "" when the file cannot be read or has no version resource. path is a host path;
// versionTextAt takes Windows path text and resolves it through env.
std::string versionText(platform::Env& env, const std::filesystem::path& path, bool shortForm);
std::string versionTextAt(platform::Env& env, std::string_view windowsPath, bool shortForm);

// The product version label: "(not installed)" when appPath + "\" + name + ".exe" does not exist
// (fileaccess::FileExists: any kind of entry counts), else its short version text. appPath is
// Windows path text; name is the base name, such as "veldrin" or "quengame".
std::string versionLabelText(platform::Env& env, std::string_view appPath, std::string_view name);

inline constexpr std::string_view kNotInstalledText = "(not installed)";

}  // namespace veldiag::environment
