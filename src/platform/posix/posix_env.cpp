// See posix_env.h.
#include "platform/posix/posix_env.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <system_error>

#include "base/text.h"
#include "platform/dos_attributes.h"
#include "platform/posix/host_system.h"
#include "platform/posix/posix_files.h"
#include "platform/posix/private_folder.h"
#include "platform/posix/process_files.h"
#include "platform/posix/user_rights.h"
#include "platform/shell_folders.h"
#include "platform/shelllink/shell_link.h"

namespace veldiag::platform {

namespace {

namespace fs = std::filesystem;

// parent_path of a bare name such as "a.txt" is empty, and "." gives the caller a folder to work
// with.
fs::path parentOf(const fs::path& path) {
  fs::path parent = path.parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

// The seconds and nanoseconds are added first and then cast to the clock's unit, truncating any
// part finer than that unit.
std::chrono::system_clock::time_point timeOf(const struct timespec& ts) {
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec)));
}

// keyPath as a 32-bit program sees it in a 64-bit prefix: a key of Software in the machine's
// hive is redirected to Software\Wow6432Node; nothing for a key outside Software or one named
// there already.
std::optional<std::string> wow64KeyOf(std::string_view keyPath) {
  const size_t first = keyPath.find('\\');
  // With no backslash, substr(0, npos) takes the whole text, so a bare "Software" also matches
  // here.
  if (!equalsIgnoreCase(keyPath.substr(0, first), "Software")) return std::nullopt;
  // "Software" gives "Software\Wow6432Node".
  if (first == std::string_view::npos) return std::string(keyPath) + "\\Wow6432Node";
  const std::string_view rest = keyPath.substr(first + 1);
  // "Software\Wow6432Node\X" already names the redirected view and gives nothing.
  if (equalsIgnoreCase(rest.substr(0, rest.find('\\')), "Wow6432Node")) return std::nullopt;
  // "Software\Foo\Bar" gives "Software\Wow6432Node\Foo\Bar".
  return std::string(keyPath.substr(0, first)) + "\\Wow6432Node\\" + std::string(rest);
}

}  // namespace

PosixEnv::PosixEnv(HostConfig config, Settings settings)
    : m_settings(std::move(settings)), m_host(std::move(config)) {}

// Drops the resolver's cached listings that a change to path can make stale: always the parent's,
// whose entries the path belongs to, and with andBelow also those of the path itself. The path is
// made absolute and normal first, e.g. "/a/b/../c.txt" becomes "/a/c.txt" with parent "/a"; if
// making it absolute fails, the text is used as given.
void PosixEnv::changed(const fs::path& path, bool andBelow) {
  std::error_code ec;
  fs::path absolute = fs::absolute(path, ec);
  if (ec) absolute = path;
  absolute = absolute.lexically_normal();
  if (andBelow) m_host.resolver().forget(absolute, true);
  m_host.resolver().forget(parentOf(absolute));
}

Result<File> PosixEnv::openHostFile(const fs::path& path, FileMode mode, unsigned permissions) {
  auto file = posix::openFile(path, mode, permissions);
  // Only successful opens in a mode that is neither kRead nor kReadWrite notify the cache.
  if (file && mode != FileMode::kRead && mode != FileMode::kReadWrite) changed(path);
  return file;
}

Result<File> PosixEnv::createTemporaryBeside(const fs::path& path, fs::path* tempPath) {
  auto file = posix::createTemporaryBeside(path, tempPath);
  // The temporary name is new to its folder's listing.
  if (file) changed(*tempPath);
  return file;
}

Result<File> PosixEnv::createAnonymous(const fs::path& folder) {
  return posix::createAnonymous(folder);
}

Result<File> PosixEnv::openRegularBelow(const fs::path& root, const fs::path& relative) {
  return posix::openRegularBelow(root, relative);
}

Result<uint64_t> PosixEnv::freeSpace(const fs::path& path) { return posix::freeSpace(path); }

// Both sides are notified whatever the outcome; from goes with andBelow because a renamed folder's
// cached contents sit under its old path.
Status PosixEnv::renameFile(const fs::path& from, const fs::path& to) {
  Status renamed = posix::renameFile(from, to);
  changed(from, true);
  changed(to);
  return renamed;
}

Status PosixEnv::removeHostFile(const fs::path& path) {
  // The cache is notified even if removal failed.
  Status removed = posix::removeFile(path);
  changed(path);
  return removed;
}

Status PosixEnv::createHostFolder(const fs::path& folder) {
  Status made = Status::ok();
  // The 0777 mode is reduced by the process umask.
  if (::mkdir(folder.c_str(), 0777) != 0) {
    if (errno == EEXIST) {
      // An existing name is reported as an I/O error rather than through errno, the kIoError that
      // creating an existing folder gives in the tests.
      made = Status::ioError(folder.string() + ": exists already");
    } else {
      made = Status::fromErrno(errno, folder.string());
    }
  }
  changed(folder);
  return made;
}

Status PosixEnv::createFolders(const fs::path& folder) {
  Status made = posix::createFolders(folder);
  // This drops the listing of the folder's immediate parent.
  changed(folder);
  // Every level that was made is new to its parent's listing.
  for (fs::path above = folder.parent_path(); !above.empty() && above != above.root_path();
       above = above.parent_path()) {
    changed(above);
  }
  return made;
}

Status PosixEnv::removeHostFolder(const fs::path& folder) {
  Status removed = Status::ok();
  if (::rmdir(folder.c_str()) != 0) removed = Status::fromErrno(errno, folder.string());
  // A removed folder's own cached listing is stale along with its parent's.
  changed(folder, true);
  return removed;
}

Status PosixEnv::createSymbolicLink(const fs::path& target, const fs::path& link) {
  Status made = Status::ok();
  // symlink stores the target text as given, without resolving it.
  if (::symlink(target.c_str(), link.c_str()) != 0) made = Status::fromErrno(errno, link.string());
  changed(link);
  return made;
}

// The cache is notified before the error is checked, because remove_all can fail after removing
// part of the tree.
Status PosixEnv::removeTree(const fs::path& folder) {
  std::error_code ec;
  fs::remove_all(folder, ec);
  changed(folder, true);
  if (ec) return Status::fromErrno(ec.value(), "remove " + folder.string());
  return Status::ok();
}

Status PosixEnv::syncFolder(const fs::path& folder) { return posix::syncFolder(folder); }

Status PosixEnv::syncFileSystem(const fs::path& folder) { return posix::syncFileSystem(folder); }

Result<fs::path> PosixEnv::createUniqueFolder(const fs::path& parent, std::string_view prefix) {
  auto made = posix::createUniqueFolder(parent, prefix);
  if (made) changed(*made);
  return made;
}

bool PosixEnv::isWritableFolder(const fs::path& folder) { return posix::isWritableFolder(folder); }

Result<bool> PosixEnv::pathExists(const fs::path& path) { return posix::pathExists(path); }

Result<FileFacts> PosixEnv::hostFacts(const fs::path& path) {
  struct stat st;
  // stat follows links, so the facts describe what a link points to.
  if (::stat(path.c_str(), &st) != 0) return Status::fromErrno(errno, path.string());
  FileFacts facts;
  facts.attributes = attributesFromStat(path, st);
  // A folder's length is reported as 0 whatever stat gives.
  facts.length = S_ISDIR(st.st_mode) ? 0 : uint64_t(st.st_size);
  facts.modified = timeOf(st.st_mtim);
  // Device and inode together tell whether two paths are the same file; the registry cache below
  // relies on this.
  facts.identity = FileIdentity{uint64_t(st.st_dev), uint64_t(st.st_ino)};
  return facts;
}

Env::PathKind PosixEnv::pathKind(const fs::path& path) {
  struct stat st;
  // Any stat failure, a permission error included, is reported as missing.
  if (::stat(path.c_str(), &st) != 0) return PathKind::kMissing;
  if (S_ISREG(st.st_mode)) return PathKind::kFile;
  if (S_ISDIR(st.st_mode)) return PathKind::kFolder;
  return PathKind::kOther;
}

std::optional<FileIdentity> PosixEnv::fileIdentity(const fs::path& path) {
  return posix::fileIdentity(path);
}

Result<std::vector<HostEntry>> PosixEnv::listHostFolder(const fs::path& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return Status::fromErrno(errno, "list " + folder.string());
  std::vector<HostEntry> entries;
  // readdir returns null both at the end and on error, so errno is cleared before each call and
  // checked afterwards to tell the two apart.
  errno = 0;
  while (dirent* item = ::readdir(dir)) {
    std::string name = item->d_name;
    if (name == "." || name == "..") continue;
    HostEntry entry;
    // The kind as the folder itself records it; asked of the name only where it does not.
    unsigned char type = item->d_type;
    // Some file systems leave d_type unknown; lstat, not stat, keeps a link reported as a link,
    // and if it fails the kind stays unknown and becomes kOther.
    if (type == DT_UNKNOWN) {
      struct stat st;
      if (::lstat((folder / name).c_str(), &st) == 0) {
        type = S_ISLNK(st.st_mode)   ? DT_LNK
               : S_ISDIR(st.st_mode) ? DT_DIR
               : S_ISREG(st.st_mode) ? DT_REG
                                     : DT_UNKNOWN;
      }
    }
    entry.kind = type == DT_LNK   ? HostEntry::Kind::kLink
                 : type == DT_DIR ? HostEntry::Kind::kFolder
                 : type == DT_REG ? HostEntry::Kind::kFile
                                  : HostEntry::Kind::kOther;
    entry.name = std::move(name);
    entries.push_back(std::move(entry));
    errno = 0;
  }
  // Saved before closedir, which may change errno.
  const int err = errno;
  ::closedir(dir);
  if (err != 0) return Status::fromErrno(err, "list " + folder.string());
  return entries;
}

Result<fs::path> PosixEnv::canonicalPath(const fs::path& path) {
  std::error_code ec;
  // canonical fails for a path that does not exist.
  fs::path real = fs::canonical(path, ec);
  if (ec) return Status::fromErrno(ec.value(), path.string());
  return real;
}

Result<unsigned> PosixEnv::pathPermissions(const fs::path& path) {
  return posix::pathPermissions(path);
}

Status PosixEnv::setPathPermissions(const fs::path& path, unsigned permissions) {
  return posix::setPathPermissions(path, permissions);
}

unsigned PosixEnv::creationPermissions(unsigned permissions) {
  return posix::creationPermissions(permissions);
}

Status PosixEnv::setModified(const fs::path& path, std::chrono::system_clock::time_point modified) {
  auto since = modified.time_since_epoch();
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
  timespec times[2];
  times[0].tv_sec = 0;
  // UTIME_OMIT leaves the access time as it is.
  times[0].tv_nsec = UTIME_OMIT;
  // The time is split into whole seconds and the remaining nanoseconds: 1.5 s after the epoch
  // gives tv_sec 1 and tv_nsec 500000000.
  times[1].tv_sec = time_t(seconds.count());
  times[1].tv_nsec =
      long(std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count());
  if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) {
    return Status::fromErrno(errno, path.string());
  }
  return Status::ok();
}

Result<uint32_t> PosixEnv::readAttributes(const fs::path& path) {
  return platform::readAttributes(path);
}

Status PosixEnv::setNormalAttributes(const fs::path& path) {
  return platform::setNormalAttributes(path);
}

Status PosixEnv::addAttributes(const fs::path& path, uint32_t bits) {
  return platform::addAttributes(path, bits);
}

Status PosixEnv::preparePrivateFolder(const fs::path& folder) {
  Status prepared = platform::preparePrivateFolder(folder);
  changed(folder);
  return prepared;
}

Result<std::vector<RegularFile>> PosixEnv::listRegularFiles(const fs::path& folder) {
  return platform::listRegularFiles(folder);
}

Status PosixEnv::removeRegularFiles(const fs::path& folder) {
  Status removed = platform::removeRegularFiles(folder);
  // Every file inside the folder may be gone, so its own listing is dropped as well.
  changed(folder, true);
  return removed;
}

Result<FolderLock> PosixEnv::lockFolder(const fs::path& folder, std::chrono::milliseconds wait) {
  return FolderLock::acquire(folder, wait);
}

Result<fs::path> PosixEnv::resolve(std::string_view windowsPath) {
  return m_host.resolve(windowsPath);
}

Result<WindowsPath> PosixEnv::absolute(std::string_view windowsPath) {
  return m_host.absolute(windowsPath);
}

std::string PosixEnv::toWindows(const fs::path& hostPath) { return m_host.toWindows(hostPath); }

std::string PosixEnv::networkNameOfDrive(std::string_view drive) {
  return m_host.networkNameOfDrive(drive);
}

std::string PosixEnv::currentDirectoryOfDrive(char letter) {
  return m_host.currentDirectoryOfDrive(letter);
}

std::string PosixEnv::currentDirectory() { return m_host.currentDirectory(); }

std::string PosixEnv::tempFolder() { return m_host.tempFolder(); }

// TMPDIR when it is set and not empty, otherwise /tmp.
fs::path PosixEnv::scratchFolder() {
  const char* tmpdir = std::getenv("TMPDIR");
  return tmpdir != nullptr && *tmpdir != '\0' ? fs::path(tmpdir) : fs::path("/tmp");
}

fs::path PosixEnv::specialFolderHostPath(int specialFolder) {
  return platform::specialFolderHostPath(m_host.config(), specialFolder);
}

std::string PosixEnv::programFolder() {
  std::error_code ec;
  fs::path executable = fs::read_symlink("/proc/self/exe", ec);
  if (ec || executable.empty()) return "";
  fs::path folder = executable.parent_path();
  if (!fs::is_directory(folder, ec)) return "";
  // Trailing backslashes are trimmed, but a text of three characters such as "C:\" keeps its own:
  // "C:\App\" becomes "C:\App", while "Z:\" is left as it is.
  std::string text = toWindows(folder);
  while (text.size() > 3 && text.back() == '\\') text.pop_back();
  return text;
}

fs::path PosixEnv::fontsFolder() {
  const fs::path& prefix = m_host.config().winePrefix;
  if (prefix.empty()) return {};
  auto facts = hostFacts(prefix);
  // Only a prefix that exists and is a folder is looked into.
  if (!facts || (facts->attributes & kAttributeDirectory) == 0) return {};
  // Wine's folders in whatever letter case the prefix has them.
  return m_host.resolver().resolve(prefix, {"drive_c", "windows", "Fonts"});
}

fs::path PosixEnv::winePrefix() { return m_host.config().winePrefix; }

// Each hive's parse is kept, slot 0 for the machine and 1 for the user, and reused only while the
// file's identity, length and modification time all match the stat just taken; any difference
// triggers a fresh read. The lock is held during the read, so concurrent callers wait instead of
// parsing twice, and the shared pointer lets callers keep an older parse after it is replaced.
std::shared_ptr<const RegistryText> PosixEnv::registryOf(RegistryHive hive) {
  const fs::path& prefix = m_host.config().winePrefix;
  if (prefix.empty()) return nullptr;
  const bool machine = hive == RegistryHive::kLocalMachine;
  const fs::path file = prefix / (machine ? "system.reg" : "user.reg");
  auto facts = hostFacts(file);
  if (!facts) return nullptr;
  std::lock_guard<std::mutex> lock(m_registryMutex);
  ParsedRegistry& parsed = m_registries[machine ? 0 : 1];
  if (parsed.registry && parsed.facts.identity == facts->identity &&
      parsed.facts.length == facts->length && parsed.facts.modified == facts->modified) {
    return parsed.registry;
  }
  auto registry = RegistryText::read(*this, file);
  if (!registry) {
    // A failed read empties the slot, so the next call tries again rather than returning a stale
    // parse.
    parsed = ParsedRegistry{};
    return nullptr;
  }
  parsed.facts = *facts;
  parsed.registry = std::make_shared<const RegistryText>(std::move(*registry));
  return parsed.registry;
}

ProductView PosixEnv::productView() {
  // A 64-bit prefix (its machine registry says #arch=win64) keeps 32-bit programs' system files in
  // windows\syswow64, as 64-bit Windows does.
  std::shared_ptr<const RegistryText> registry = registryOf(RegistryHive::kLocalMachine);
  if (registry && registry->isWin64()) return {"C:\\windows\\syswow64", true};
  return {"C:\\windows\\system32", false};
}

std::optional<std::string> PosixEnv::registryValue(RegistryHive hive, std::string_view keyPath,
                                                   std::string_view valueName) {
  std::shared_ptr<const RegistryText> registry = registryOf(hive);
  if (!registry) return std::nullopt;
  // The product is a 32-bit program. In a 64-bit prefix its machine Software key is
  // Software\Wow6432Node; the keys both views share (the Windows version keys among them) Wine
  // keeps once, under the plain name, so a value missing there is looked for under that.
  if (hive == RegistryHive::kLocalMachine && registry->isWin64()) {
    // For "Software\Foo" the value is looked for first under "Software\Wow6432Node\Foo", then
    // under "Software\Foo".
    if (std::optional<std::string> redirected = wow64KeyOf(keyPath)) {
      if (auto value = registry->valueText(*redirected, valueName)) return value;
    }
  }
  return registry->valueText(keyPath, valueName);
}

std::chrono::system_clock::time_point PosixEnv::now() { return std::chrono::system_clock::now(); }

std::tm PosixEnv::localTime(std::chrono::system_clock::time_point when) {
  std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  // localtime_r fills the caller's struct instead of a shared static one.
  localtime_r(&t, &local);
  return local;
}

Result<RunningProgram> PosixEnv::startProgram(const std::vector<std::string>& argv) {
  return RunningProgram::start(argv);
}

fs::path PosixEnv::findOnPath(std::string_view name) { return platform::findOnPath(name); }

std::vector<std::string> PosixEnv::fileManagerCommand(const fs::path& folder) {
  return platform::fileManagerCommand(folder);
}

std::vector<std::string> PosixEnv::windowsProgramCommand(const fs::path& program) {
  // The wow64 flag comes from productView, which reads the machine registry.
  return platform::windowsProgramCommand(program, settings().get("windows_program_runner"),
                                         productView().wow64);
}

std::vector<ProcessHoldingFile> PosixEnv::processesHoldingFiles(
    const std::vector<fs::path>& files) {
  return platform::processesHoldingFiles(files);
}

int PosixEnv::currentProcessId() { return int(::getpid()); }

std::string PosixEnv::hostSystemName() { return platform::hostSystemName(*this); }

std::string PosixEnv::hostKernel() { return platform::hostKernel(); }

bool PosixEnv::currentUserHasAdminRights() { return platform::currentUserHasAdminRights(); }

FontMeasurement PosixEnv::measureText(const FontRequest& request) {
  return platform::measureText(request);
}

Result<std::string> PosixEnv::shellLinkTarget(const fs::path& hostPath) {
  return platform::shellLinkTarget(hostPath);
}

Settings loadRunSettings() {
  // The file at VELDIAG_CONFIG, else veldiag.ini beside the running executable; a missing or
  // unreadable file gives empty settings, so every key takes its environment value or default.
  fs::path file;
  if (const char* config = std::getenv("VELDIAG_CONFIG"); config != nullptr && *config != '\0') {
    file = config;
  } else {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    file = ec ? fs::path("veldiag.ini") : exe.parent_path() / "veldiag.ini";
  }
  std::string text;
  // The file is read in 16 KiB chunks until a read returns 0 or fails: a 40 KiB file takes reads
  // of 16, 16 and 8 KiB, then 0; a failure partway keeps what was read.
  if (auto file_ = posix::openFile(file, FileMode::kRead)) {
    char buffer[16 * 1024];
    for (uint64_t offset = 0;;) {
      auto got = file_->readAt(offset, buffer, sizeof buffer);
      if (!got || *got == 0) break;
      text.append(buffer, *got);
      offset += *got;
    }
  }
  return Settings(text);
}

std::unique_ptr<Env> makeSystemEnv(Settings settings) {
  // The configuration is built from the settings before they are moved into the env, so this order
  // must stay.
  HostConfig config = HostConfig::fromEnvironment(settings);
  return std::make_unique<PosixEnv>(std::move(config), std::move(settings));
}

}  // namespace veldiag::platform
