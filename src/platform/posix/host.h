// The host behind Windows path text. The system's logic builds and compares Windows paths (drive
// letters, UNC names, upper-cased canonical folders, doubled separators); this unit is the one
// place where such text becomes a host path and back, so that text keeps working unchanged.
//
//  - Drive letters map to host folders: a Wine prefix's dosdevices/ links (WINEPREFIX, else
//    ~/.wine), then the settings drive_<letter> (an empty value removes a drive); Z: is the host
//    root unless configured.
//  - "\\server\share\rest" maps to a configured share (setting unc_map) or to the mount point of
//    that share in the mount table (cifs, smb2/3, nfs).
//  - Each component is found without regard to case (an exact match first, see case_resolver.h);
//    what does not exist yet keeps the case it was given, so new files get the name as written.
//  - Removing a file whose DOS read-only attribute is set is refused, as Windows refuses it;
//    callers clear the attributes first.
//
// This is the mapping half of the Linux build's Env (posix_env.h), which owns one Host and keeps
// its listing cache right: every name it creates, renames or removes drops the listing of the
// folder that held it.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/settings.h"
#include "base/windows_path.h"
#include "platform/env.h"
#include "platform/posix/case_resolver.h"
#include "platform/posix/mount_table.h"

namespace veldiag::platform {

struct ShareMapping {
  std::vector<std::string> unc;  // server, share (and folders below it), as configured
  std::filesystem::path hostFolder;
};

struct HostConfig {
  std::map<char, std::filesystem::path> drives;  // upper-case letter -> host folder
  std::vector<ShareMapping> shares;              // configured; tried before the mount table
  MountTable mounts;
  std::filesystem::path currentFolder;  // empty: the process's current folder
  std::filesystem::path tempFolder;     // empty: TMPDIR, else /tmp
  // The Wine prefix whose dosdevices/ gave the drives; empty when there is none.
  std::filesystem::path winePrefix;

  // The Wine prefix's drives, then the settings (drive_<letter>, unc_map), Z: = "/" by default,
  // and the host's mount table.
  static HostConfig fromEnvironment(const Settings& settings);
};

// "\\srv\q=/mnt/q;\\srv\r=/mnt/r" (the unc_map setting) as mappings; malformed items are skipped.
std::vector<ShareMapping> parseShareMappings(std::string_view text);

class Host {
 public:
  explicit Host(HostConfig config);

  const HostConfig& config() const { return m_config; }

  // Windows path text -> host path. kInvalidArgument for text no Windows call accepts (see
  // windows_path.h), kNotFound for a drive or share that is not mapped. The path need not exist.
  Result<std::filesystem::path> resolve(std::string_view windowsPath);
  // The parsed, absolute form of windowsPath (relative forms joined to the current folder).
  Result<WindowsPath> absolute(std::string_view windowsPath) const;
  // The host folder an absolute parsed path starts from, and the components to look up below it.
  Result<std::filesystem::path> rootOf(const WindowsPath& path,
                                       std::vector<std::string>& components) const;

  // Host path -> Windows text: "/srv/q" -> "Z:\srv\q"; a path inside a mapped drive uses the
  // drive whose folder is its longest leading part; outside every drive, the UNC name of its
  // network mount; else "".
  std::string toWindows(const std::filesystem::path& hostPath) const;

  // "" for a local drive; "\\server\share[\folder]" for a drive whose host folder lies on a
  // network share (configured mapping or network mount). drive is "X:" (any case).
  std::string networkNameOfDrive(std::string_view drive) const;
  // The current folder of drive letter as Windows text ("X:\..."); the drive's root unless the
  // process's current folder is on it; "" for a drive that is not mapped.
  std::string currentDirectoryOfDrive(char letter) const;
  // The process's current folder as Windows text.
  std::string currentDirectory() const;
  // The temporary folder as Windows text ending in "\".
  std::string tempFolder() const;

  // The listings behind resolve(); the Env that owns this Host drops a folder's listing whenever
  // it changes a name in it.
  CaseResolver& resolver() { return m_resolver; }

 private:
  std::filesystem::path currentHostFolder() const;

  HostConfig m_config;
  CaseResolver m_resolver;
};

}  // namespace veldiag::platform
