// The host's mount table, read to answer two questions Windows answers from its network
// redirector: which host folder a UNC share "\\server\share" is mounted on, and whether a host
// folder lies on a network file system (and under which UNC name). The text has the layout of
// /proc/self/mounts (fields separated by blanks, octal escapes such as "\040" for a blank); tests
// feed their own text because they cannot mount a share.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veldiag::platform {

struct MountEntry {
  std::string source;  // "//server/share" (cifs), "server:/export" (nfs), "/dev/sda1", ...
  std::filesystem::path mountPoint;
  std::string fsType;  // "cifs", "smb3", "nfs4", "ext4", ...
};

class MountTable {
 public:
  MountTable() = default;
  // Lines that do not have at least three fields are skipped.
  static MountTable parse(std::string_view text);
  // /proc/self/mounts; an empty table when it cannot be read.
  static MountTable readFromHost();

  const std::vector<MountEntry>& entries() const { return m_entries; }

  // The network mount whose UNC name is the longest prefix of the given components
  // (server, share, then folders; compared without regard to case). Sets matchedCount to the number
  // of components the mount's UNC name covers.
  const MountEntry* findShare(const std::vector<std::string>& uncComponents,
                              size_t& matchedCount) const;

  // The network mount holding hostPath (the mount point that is its longest prefix), if the
  // file system there is a network one.
  const MountEntry* networkMountOf(const std::filesystem::path& hostPath) const;

 private:
  std::vector<MountEntry> m_entries;
};

bool isNetworkFileSystem(std::string_view fsType);

// "\\server\share[\folder...]" for a network mount's source, or "" when it has no UNC form.
std::string uncNameOfSource(std::string_view source);

// The components (server, share, folders) of a UNC text such as "\\server\share\x"; empty when
// the text is not a UNC name.
std::vector<std::string> uncComponents(std::string_view unc);

// True when prefix is a leading part of path, component by component.
bool isPathPrefix(const std::filesystem::path& prefix, const std::filesystem::path& path);

}  // namespace veldiag::platform
