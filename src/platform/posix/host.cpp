/*
 * Translates between Windows path text and host paths. HostConfig::fromEnvironment gathers drive
 * letters from Wine's dosdevices links and the settings, share mappings from unc_map and the
 * host's mount table; Host keeps that config with normalized drive folders. Windows text goes
 * through absolute(), which joins relative forms to the current folder, then rootOf(), which picks
 * a drive folder or share root, then the case resolver; toWindows() runs the other way, preferring
 * the longest drive folder, then configured shares, then network mounts. Both directions depend on
 * the current folder, which is the configured one or else the process's.
 */
#include "platform/posix/host.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "base/text.h"

namespace veldiag::platform {

namespace {

namespace fs = std::filesystem;

// Lexically normal, absolute, without a trailing separator (except for "/").
fs::path normalHostPath(const fs::path& path, const fs::path& base) {
  // Example: "a/../b/" with base "/x" becomes "/x/b/" after lexically_normal and "/x/b" once the
  // trailing separator is dropped; "/" itself is kept.
  fs::path abs = path.is_absolute() ? path : base / path;
  std::string text = abs.lexically_normal().native();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

// The components of path below prefix, joined with "\".
std::string windowsRest(const fs::path& prefix, const fs::path& path) {
  std::string rest;
  // Callers check isPathPrefix first; a path equal to prefix gives ".", which is skipped, so the
  // rest is "".
  fs::path relative = path.lexically_relative(prefix);
  for (const fs::path& part : relative) {
    if (part.empty() || part == ".") continue;
    if (!rest.empty()) rest += '\\';
    rest += part.native();
  }
  return rest;
}

std::string joinUnc(const std::vector<std::string>& unc) {
  // {"srv", "q"} becomes "\\srv\q": the leading "\" plus one "\" before each part.
  std::string text = "\\";
  for (const std::string& part : unc) text += "\\" + part;
  return text;
}

bool matchesPrefix(const std::vector<std::string>& prefix, const std::vector<std::string>& parts) {
  // A prefix needs at least server and share; the comparison ignores case.
  if (prefix.size() < 2 || prefix.size() > parts.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (!equalsIgnoreCase(prefix[i], parts[i])) return false;
  }
  return true;
}

}  // namespace

std::vector<ShareMapping> parseShareMappings(std::string_view text) {
  std::vector<ShareMapping> mappings;
  for (const std::string& item : splitText(text, ";")) {
    size_t eq = item.find('=');
    if (eq == std::string::npos) continue;
    std::vector<std::string> unc = uncComponents(trimBlanks(std::string_view(item).substr(0, eq)));
    std::string folder(trimBlanks(std::string_view(item).substr(eq + 1)));
    // Items with an empty UNC or a folder that is not absolute are dropped; a folder like
    // "/mnt/q/" is stored as "/mnt/q".
    if (unc.empty() || folder.empty() || folder[0] != '/') continue;
    mappings.push_back(ShareMapping{std::move(unc), normalHostPath(folder, "/")});
  }
  return mappings;
}

HostConfig HostConfig::fromEnvironment(const Settings& settings) {
  HostConfig config;
  fs::path prefix;
  // A non-empty WINEPREFIX wins over $HOME/.wine; with neither set, prefix stays empty and no Wine
  // drives are read.
  if (const char* wine = std::getenv("WINEPREFIX"); wine != nullptr && *wine != '\0') {
    prefix = wine;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    prefix = fs::path(home) / ".wine";
  }
  std::error_code ec;
  fs::path devices = prefix / "dosdevices";
  if (!prefix.empty() && fs::is_directory(devices, ec)) {
    config.winePrefix = prefix;
    for (const auto& entry : fs::directory_iterator(devices, ec)) {
      std::string name = entry.path().filename().string();
      if (name.size() != 2 || name[1] != ':' ||
          !std::isalpha(static_cast<unsigned char>(name[0]))) {
        // Only a letter plus one colon is a drive, so "c:" counts and "c::" does not.
        continue;  // "c::" and the like are devices, not drives
      }
      fs::path target = fs::read_symlink(entry.path(), ec);
      if (ec) continue;
      // Relative link targets such as "../drive_c" are resolved against dosdevices, giving
      // "<prefix>/drive_c"; letters are stored upper-case.
      config.drives[asciiUpper(name[0])] = normalHostPath(target, devices);
    }
  }
  // Z: defaults to the host root only when Wine did not define it; the settings below run
  // afterwards, so they can replace or remove it.
  if (!config.drives.contains('Z')) config.drives['Z'] = "/";
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    std::string key = std::string("drive_") + asciiLower(letter);
    if (!settings.has(key)) continue;
    std::string folder(trimBlanks(settings.get(key)));
    if (folder.empty()) {
      config.drives.erase(letter);
    } else {
      config.drives[letter] = normalHostPath(folder, "/");
    }
  }
  config.shares = parseShareMappings(settings.get("unc_map"));
  config.mounts = MountTable::readFromHost();
  return config;
}

Host::Host(HostConfig config) : m_config(std::move(config)) {
  // Normalizing here makes the prefix tests and length comparisons in toWindows work on the same
  // text form.
  for (auto& [letter, folder] : m_config.drives) folder = normalHostPath(folder, "/");
}

fs::path Host::currentHostFolder() const {
  if (!m_config.currentFolder.empty()) return m_config.currentFolder;
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  // If the process's current folder cannot be read, "/" is used.
  return ec ? fs::path("/") : cwd;
}

std::string Host::currentDirectory() const { return toWindows(currentHostFolder()); }

Result<WindowsPath> Host::absolute(std::string_view windowsPath) const {
  auto parsed = parseWindowsPath(windowsPath);
  if (!parsed) return parsed.status();
  WindowsPath path = std::move(parsed.value());
  if (path.root == PathRoot::kDrive || path.root == PathRoot::kUnc) return path;

  std::string cwdText = currentDirectory();
  // An empty Windows form means the current folder lies under no drive, share or network mount.
  auto cwdParsed = cwdText.empty() ? Result<WindowsPath>(Status::notFound("no current folder"))
                                   : parseWindowsPath(cwdText);
  if (path.root == PathRoot::kDriveRelative) {
    WindowsPath base;
    base.root = PathRoot::kDrive;
    base.drive = path.drive;
    // "D:foo" joins D:'s current folder only when that is the process's current folder; otherwise
    // D:'s root, so with the current folder "C:\x" it becomes "D:\foo".
    if (cwdParsed && cwdParsed->root == PathRoot::kDrive && cwdParsed->drive == path.drive) {
      base = cwdParsed.value();
    }
    appendComponents(base.components, path.components, path.parentSteps);
    return base;
  }
  if (!cwdParsed) return Status::notFound("the current folder has no Windows form");
  WindowsPath base = cwdParsed.value();
  // "\foo" keeps the current folder's drive or UNC root but none of its folders.
  if (path.root == PathRoot::kRooted) base.components.clear();
  appendComponents(base.components, path.components, path.parentSteps);
  return base;
}

Result<fs::path> Host::rootOf(const WindowsPath& path, std::vector<std::string>& components) const {
  if (path.root == PathRoot::kDrive) {
    auto found = m_config.drives.find(path.drive);
    if (found == m_config.drives.end()) {
      return Status::notFound(std::string("drive ") + path.drive + ": is not mapped");
    }
    components = path.components;
    return found->second;
  }
  // server and share lead the list so share mappings and mounts can match deeper folders too.
  std::vector<std::string> wanted{path.server, path.share};
  wanted.insert(wanted.end(), path.components.begin(), path.components.end());
  const ShareMapping* best = nullptr;
  for (const ShareMapping& share : m_config.shares) {
    // The longest matching mapping wins: with \\srv\q and \\srv\q\sub configured, "\\srv\q\sub\f"
    // uses the second and leaves {"f"} to look up.
    if (matchesPrefix(share.unc, wanted) &&
        (best == nullptr || share.unc.size() > best->unc.size())) {
      best = &share;
    }
  }
  size_t matched = 0;
  fs::path root;
  if (best != nullptr) {
    matched = best->unc.size();
    root = best->hostFolder;
  } else if (const MountEntry* mount = m_config.mounts.findShare(wanted, matched)) {
    root = mount->mountPoint;
  } else {
    return Status::notFound("share \\\\" + path.server + "\\" + path.share + " is not mounted");
  }
  // The matched leading parts are dropped; what remains is looked up under root.
  components.assign(wanted.begin() + long(matched), wanted.end());
  return root;
}

Result<fs::path> Host::resolve(std::string_view windowsPath) {
  auto path = absolute(windowsPath);
  if (!path) return path.status();
  std::vector<std::string> components;
  auto root = rootOf(*path, components);
  if (!root) return root.status();
  // Not const because the resolver behind it can change its listings.
  return m_resolver.resolve(*root, components);
}

std::string Host::toWindows(const fs::path& hostPath) const {
  // A relative host path is taken from the current folder.
  fs::path path = normalHostPath(hostPath, currentHostFolder());
  char bestLetter = 0;
  size_t bestLength = 0;
  for (const auto& [letter, folder] : m_config.drives) {
    size_t length = folder.native().size();
    // With C: at "/home/u/.wine/drive_c" and Z: at "/", "/home/u/.wine/drive_c/x" becomes "C:\x"
    // because C:'s folder is longer.
    if (isPathPrefix(folder, path) && (bestLetter == 0 || length > bestLength)) {
      bestLetter = letter;
      bestLength = length;
    }
  }
  if (bestLetter != 0) {
    return std::string(1, bestLetter) + ":\\" + windowsRest(m_config.drives.at(bestLetter), path);
  }
  // Shares are reached only when no drive folder contains the path, for example once Z: is
  // removed; the first containing share is used, not the longest.
  for (const ShareMapping& share : m_config.shares) {
    if (isPathPrefix(share.hostFolder, path)) {
      std::string rest = windowsRest(share.hostFolder, path);
      return joinUnc(share.unc) + (rest.empty() ? "" : "\\" + rest);
    }
  }
  if (const MountEntry* mount = m_config.mounts.networkMountOf(path)) {
    std::string unc = uncNameOfSource(mount->source);
    std::string rest = windowsRest(mount->mountPoint, path);
    // A mount whose source gives no UNC name falls through to "".
    if (!unc.empty()) return unc + (rest.empty() ? "" : "\\" + rest);
  }
  return "";
}

std::string Host::networkNameOfDrive(std::string_view drive) const {
  if (drive.size() != 2 || drive[1] != ':') return "";
  auto found = m_config.drives.find(asciiUpper(drive[0]));
  if (found == m_config.drives.end()) return "";
  const fs::path& folder = found->second;
  // The drive's own folder is matched against shares, then mounts, in the same order as toWindows.
  for (const ShareMapping& share : m_config.shares) {
    if (isPathPrefix(share.hostFolder, folder)) {
      std::string rest = windowsRest(share.hostFolder, folder);
      return joinUnc(share.unc) + (rest.empty() ? "" : "\\" + rest);
    }
  }
  if (const MountEntry* mount = m_config.mounts.networkMountOf(folder)) {
    std::string unc = uncNameOfSource(mount->source);
    std::string rest = windowsRest(mount->mountPoint, folder);
    if (!unc.empty()) return unc + (rest.empty() ? "" : "\\" + rest);
  }
  return "";
}

std::string Host::currentDirectoryOfDrive(char letter) const {
  letter = asciiUpper(letter);
  if (!m_config.drives.contains(letter)) return "";
  std::string cwd = currentDirectory();
  // The process's current folder is returned only when it is on that drive; otherwise the drive's
  // root "X:\".
  if (cwd.size() >= 2 && cwd[0] == letter && cwd[1] == ':') return cwd;
  return std::string(1, letter) + ":\\";
}

std::string Host::tempFolder() const {
  fs::path folder = m_config.tempFolder;
  if (folder.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    // TMPDIR is used only when it is an absolute path.
    folder = (tmp != nullptr && *tmp == '/') ? fs::path(tmp) : fs::path("/tmp");
  }
  std::string text = toWindows(folder);
  // A folder with no Windows form stays "" rather than becoming "\"; "Z:\" already ends in a
  // separator.
  if (!text.empty() && text.back() != '\\') text += '\\';
  return text;
}

}  // namespace veldiag::platform
