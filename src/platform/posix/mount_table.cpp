/*
 * Parses mount table text into entries and answers two lookups: which network mount serves a UNC
 * name, and which network mount holds a host path. Parsing splits each line on blanks and tabs and
 * undoes octal escapes in the source and mount point. Both lookups turn a network mount's source
 * into UNC components, so "//server/share", "\\server\share" and nfs "server:/export" all compare
 * the same way. Letter case is ignored for UNC names but not for host paths, which are compared
 * component by component.
 */
#include "platform/posix/mount_table.h"

#include <fstream>
#include <sstream>

#include "base/text.h"

namespace veldiag::platform {

namespace {

// Undoes the octal escapes the kernel writes for blanks, tabs, newlines and backslashes.
std::string unescapeMountField(std::string_view field) {
  // Only a backslash followed by three octal digits is decoded, e.g. "\040" gives (0<<6)|(4<<3)|0
  // = 32, a blank; any other backslash is copied as it stands.
  auto isOctal = [](char c) { return c >= '0' && c <= '7'; };
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() && isOctal(field[i + 1]) &&
        isOctal(field[i + 2]) && isOctal(field[i + 3])) {
      out += char(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) | (field[i + 3] - '0'));
      i += 3;
      continue;
    }
    out += field[i];
  }
  return out;
}

// Runs of blanks or tabs count as one separator, and leading or trailing ones yield no empty
// field.
std::vector<std::string_view> splitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) fields.push_back(line.substr(start, i - start));
  }
  return fields;
}

}  // namespace

bool isNetworkFileSystem(std::string_view fsType) {
  return fsType == "cifs" || fsType == "smb3" || fsType == "smb2" || fsType == "smbfs" ||
         fsType == "nfs" || fsType == "nfs4";
}

// Either slash counts as a separator and empty components are skipped, so "//srv//share/" gives
// {"srv","share"}; fewer than two components means the text is no UNC name.
std::vector<std::string> uncComponents(std::string_view unc) {
  std::vector<std::string> parts;
  if (unc.size() < 2 || (unc[0] != '\\' && unc[0] != '/') || (unc[1] != '\\' && unc[1] != '/')) {
    return parts;
  }
  std::string current;
  for (size_t i = 2; i <= unc.size(); ++i) {
    if (i == unc.size() || unc[i] == '\\' || unc[i] == '/') {
      if (!current.empty()) parts.push_back(current);
      current.clear();
    } else {
      current += unc[i];
    }
  }
  return parts.size() >= 2 ? parts : std::vector<std::string>{};
}

std::string uncNameOfSource(std::string_view source) {
  std::vector<std::string> parts = uncComponents(source);
  // Without a UNC form, the source is read in the nfs layout: "host:/exports/data" becomes
  // "\\host\exports\data"; "host:/" yields only the server and so gives "".
  if (parts.empty()) {
    // nfs: "server:/export/path"
    size_t colon = source.find(":/");
    // A colon in the first place leaves no server name.
    if (colon == std::string_view::npos || colon == 0) return "";
    std::string unc = "\\\\" + std::string(source.substr(0, colon));
    for (const std::string& p : splitText(source.substr(colon + 2), "/")) {
      if (!p.empty()) unc += "\\" + p;
    }
    return uncComponents(unc).empty() ? "" : unc;
  }
  std::string unc = "\\";
  for (const std::string& p : parts) unc += "\\" + p;
  return unc;
}

// Comparing whole components keeps "/mnt/quen" from matching "/mnt/quenvale", which a plain string
// prefix would.
bool isPathPrefix(const std::filesystem::path& prefix, const std::filesystem::path& path) {
  auto p = prefix.begin();
  auto q = path.begin();
  for (; p != prefix.end(); ++p, ++q) {
    if (p->empty()) continue;  // a trailing separator gives an empty last element
    if (q == path.end() || *p != *q) return false;
  }
  return true;
}

// Only the first three fields are kept; the options and the two numbers after them are ignored.
MountTable MountTable::parse(std::string_view text) {
  MountTable table;
  for (const std::string& line : splitText(text, "\n")) {
    auto fields = splitFields(line);
    if (fields.size() < 3) continue;
    table.m_entries.push_back(MountEntry{unescapeMountField(fields[0]),
                                         std::filesystem::path(unescapeMountField(fields[1])),
                                         std::string(fields[2])});
  }
  return table;
}

MountTable MountTable::readFromHost() {
  std::ifstream in("/proc/self/mounts", std::ios::binary);
  if (!in) return MountTable{};
  std::ostringstream text;
  text << in.rdbuf();
  return parse(text.str());
}

// A mount is taken only if its components all match the leading wanted ones and there are more of
// them than the best so far, so on a tie the earlier entry stays.
const MountEntry* MountTable::findShare(const std::vector<std::string>& wanted,
                                        size_t& matchedCount) const {
  const MountEntry* best = nullptr;
  matchedCount = 0;
  for (const MountEntry& entry : m_entries) {
    if (!isNetworkFileSystem(entry.fsType)) continue;
    std::vector<std::string> parts = uncComponents(uncNameOfSource(entry.source));
    // A mount longer than the wanted name can never match it: "\\nfshost\exports\school" has three
    // components and is skipped for {"nfshost","exports"}.
    if (parts.empty() || parts.size() > wanted.size() || parts.size() <= matchedCount) continue;
    bool same = true;
    for (size_t i = 0; i < parts.size() && same; ++i) same = equalsIgnoreCase(parts[i], wanted[i]);
    if (same) {
      best = &entry;
      matchedCount = parts.size();
    }
  }
  return best;
}

// The deepest mount point holding the path wins, and only then is its type checked, so a local
// mount inside a network one hides it: "/mnt/quen/tmp/x" picks the tmpfs at /mnt/quen/tmp and
// gives null.
const MountEntry* MountTable::networkMountOf(const std::filesystem::path& hostPath) const {
  const MountEntry* best = nullptr;
  size_t bestLength = 0;
  for (const MountEntry& entry : m_entries) {
    size_t length = entry.mountPoint.native().size();
    if (isPathPrefix(entry.mountPoint, hostPath) && (best == nullptr || length >= bestLength)) {
      best = &entry;
      bestLength = length;
    }
  }
  // A later mount over the same point hides the earlier one, hence ">=" above.
  return (best != nullptr && isNetworkFileSystem(best->fsType)) ? best : nullptr;
}

}  // namespace veldiag::platform
