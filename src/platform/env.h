// The one door to the machine. Every job reaches files, folders, the clock, the settings,
// processes and the host's facts through an Env that the caller of the job owns and passes down
// (through the fileaccess::Installation, or beside it), never through process-wide state. The
// Linux build's Env (posix_env.h) maps Windows path text through a Wine prefix; a Windows build
// adds a second implementation of the same interface; a fault-injecting Env (fault_env.h) wraps
// either for tests, the way an I/O-error loop or a crash test needs.
//
// Two levels:
//  - Host paths (std::filesystem::path): the primitives every implementation provides (open,
//    rename, remove, sync, list, attributes). The engine, the repair's durable steps and the zip
//    work at this level.
//  - Windows path text ("C:\Quenvale\Databases"): resolve() turns it into a host path; the
//    Windows rules on top (read-only files refused, rename refusing an existing name, the
//    folder listing with attribute masks) are written once, here, over the primitives.
//
// Every operation that creates, renames or removes goes through the primitives, so an
// implementation that caches listings (the Linux build resolves letter case through one) keeps
// its cache right by itself: no caller has to tell it.
//
// Thread safety: an Env is shared by the threads of a run (the window's check runs on a worker
// thread); every method may be called from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/settings.h"
#include "base/status.h"
#include "base/windows_path.h"
#include "platform/file.h"
#include "platform/folder_lock.h"
#include "platform/fonts/font_metrics.h"
#include "platform/host_file.h"
#include "platform/program_launch.h"

namespace veldiag::platform {

// What a name on the host leads to (links followed): its DOS attributes, length, time and the
// identity that tells two names of one file apart from two files.
struct FileFacts {
  uint32_t attributes = 0;  // kAttribute* bits of dos_attributes.h
  uint64_t length = 0;
  std::chrono::system_clock::time_point modified;
  FileIdentity identity;
};

// One name in a host folder ("." and ".." left out).
struct HostEntry {
  std::string name;
  enum class Kind { kFile, kFolder, kLink, kOther } kind = Kind::kOther;  // links not followed
};

// A regular file of a private folder (private_folder.h).
struct RegularFile {
  std::string name;
  uint64_t length = 0;
};

// A process that holds one of some files open (a walk of the host's process table).
struct ProcessHoldingFile {
  int pid = 0;
  std::string program;  // the program's name; "" when the host hides it
  std::string file;     // the name (without folder) of the file it holds open
};

// The registry hives the probe reads.
enum class RegistryHive { kLocalMachine, kCurrentUser };

// The machine as the product sees it. The product is a 32-bit program: on a 64-bit system its
// system folder is the 32-bit one (C:\windows\syswow64) and its registry the 32-bit view
// (Software\Wow6432Node), so whatever reads a system file or a registry key for it reads that view.
struct ProductView {
  std::string systemFolder;  // Windows text, no final separator
  bool wow64 = false;        // a 64-bit system, seen as its 32-bit programs see it
};

class Env {
 public:
  virtual ~Env() = default;

  // ---- Files and folders by host path ---------------------------------------------------
  // Errors as the system reports them (kNotFound, kAccessDenied, else kIoError), with the path.

  // Opens path. permissions apply to a file this call creates (less the umask). kInvalidArgument
  // when kRead or kReadWrite finds something other than a regular file (a named pipe is refused
  // at once, never waited on).
  virtual Result<File> openHostFile(const std::filesystem::path& path, FileMode mode,
                                    unsigned permissions = 0666) = 0;
  // Creates a uniquely named file beside path ("<name>.tmpXXXXXX", mode 0600), read and
  // written; its name goes to *tempPath.
  virtual Result<File> createTemporaryBeside(const std::filesystem::path& path,
                                             std::filesystem::path* tempPath) = 0;
  // A file without a name in folder, gone when the File closes.
  virtual Result<File> createAnonymous(const std::filesystem::path& folder) = 0;
  // Opens root/relative for reading without following a link anywhere below root: each folder
  // named in relative, and the file itself, must be what its name holds, so a link (even one
  // swapped in after a listing) is refused with kAccessDenied "<path> is a link, not followed".
  // Anything but a regular file is refused with kInvalidArgument (a named pipe is never waited
  // on). root itself is taken as it is.
  virtual Result<File> openRegularBelow(const std::filesystem::path& root,
                                        const std::filesystem::path& relative) = 0;
  // Renames from to to (replacing to). kUnsupported (nothing changed) across file systems.
  virtual Status renameFile(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
  // Removes a file (or a link, never what it points at); kNotFound when there is none.
  virtual Status removeHostFile(const std::filesystem::path& path) = 0;
  // Makes one folder; kIoError "exists already" when the name exists, kNotFound without its
  // parent.
  virtual Status createHostFolder(const std::filesystem::path& folder) = 0;
  // Makes the folder and its parents (an existing folder is success).
  virtual Status createFolders(const std::filesystem::path& folder) = 0;
  // Removes an empty folder.
  virtual Status removeHostFolder(const std::filesystem::path& folder) = 0;
  // Makes link a symbolic link whose text is target, taken as it is (a relative target is
  // relative to link's folder); nothing need exist at target. A name that exists is refused.
  virtual Status createSymbolicLink(const std::filesystem::path& target,
                                    const std::filesystem::path& link) = 0;
  // Removes a folder with everything below it (links removed, never followed); a missing
  // folder is success.
  virtual Status removeTree(const std::filesystem::path& folder) = 0;
  // Flushes a folder's entries to the disk; a file system that refuses to sync folders counts
  // as done.
  virtual Status syncFolder(const std::filesystem::path& folder) = 0;
  // Flushes the whole file system holding folder to the disk.
  virtual Status syncFileSystem(const std::filesystem::path& folder) = 0;
  // Makes a new folder with a unique name ("<prefix>XXXXXX") in parent; its path.
  virtual Result<std::filesystem::path> createUniqueFolder(const std::filesystem::path& parent,
                                                           std::string_view prefix) = 0;
  // Whether this process may create files in folder.
  virtual bool isWritableFolder(const std::filesystem::path& folder) = 0;
  // The bytes this process may still write on the file system that holds path.
  virtual Result<uint64_t> freeSpace(const std::filesystem::path& path) = 0;
  // Whether something (a file, a folder, a link: not followed) has that name.
  virtual Result<bool> pathExists(const std::filesystem::path& path) = 0;
  // What the name leads to, links followed (kNotFound when nothing).
  virtual Result<FileFacts> hostFacts(const std::filesystem::path& path) = 0;
  // Only the kind of what the name leads to (links followed): cheaper than hostFacts, which
  // also reads the DOS attributes.
  enum class PathKind { kMissing, kFile, kFolder, kOther };
  virtual PathKind pathKind(const std::filesystem::path& path) = 0;
  // nullopt when path does not exist or cannot be asked.
  virtual std::optional<FileIdentity> fileIdentity(const std::filesystem::path& path) = 0;
  // The names in a folder, in no particular order.
  virtual Result<std::vector<HostEntry>> listHostFolder(const std::filesystem::path& folder) = 0;
  // The path with every link resolved, absolute and normal; kNotFound when it does not exist.
  virtual Result<std::filesystem::path> canonicalPath(const std::filesystem::path& path) = 0;
  // The permission bits of a path, and setting them; the bits a new file would get.
  virtual Result<unsigned> pathPermissions(const std::filesystem::path& path) = 0;
  virtual Status setPathPermissions(const std::filesystem::path& path, unsigned permissions) = 0;
  virtual unsigned creationPermissions(unsigned permissions) = 0;
  // Sets the modification time of a file (best effort for the copies that keep it).
  virtual Status setModified(const std::filesystem::path& path,
                             std::chrono::system_clock::time_point modified) = 0;
  // DOS attributes (dos_attributes.h): read, cleared to normal, bits added.
  virtual Result<uint32_t> readAttributes(const std::filesystem::path& path) = 0;
  virtual Status setNormalAttributes(const std::filesystem::path& path) = 0;
  virtual Status addAttributes(const std::filesystem::path& path, uint32_t bits) = 0;

  // The work folder the package is gathered in: made private to this user (a link, a
  // non-folder or a folder of someone else refused), then its regular files listed or removed
  // (links and subfolders stay; nothing is followed). See private_folder.h.
  virtual Status preparePrivateFolder(const std::filesystem::path& folder) = 0;
  virtual Result<std::vector<RegularFile>> listRegularFiles(
      const std::filesystem::path& folder) = 0;
  virtual Status removeRegularFiles(const std::filesystem::path& folder) = 0;
  // The lock by which two runs of this program keep out of one folder at a time (folder_lock.h):
  // kBusy when another holds it past wait.
  virtual Result<FolderLock> lockFolder(const std::filesystem::path& folder,
                                        std::chrono::milliseconds wait) = 0;

  // ---- Windows path text ------------------------------------------------------------------

  // Windows path text -> host path. kInvalidArgument for text no Windows call accepts,
  // kNotFound for a drive or share that is not mapped. The path need not exist.
  virtual Result<std::filesystem::path> resolve(std::string_view windowsPath) = 0;
  // The parsed, absolute form of windowsPath (relative forms joined to the current folder).
  virtual Result<WindowsPath> absolute(std::string_view windowsPath) = 0;
  // Host path -> Windows text ("" where no drive or share shows it).
  virtual std::string toWindows(const std::filesystem::path& hostPath) = 0;
  // "" for a local drive; "\\server\share[\folder]" for a network drive. drive is "X:".
  virtual std::string networkNameOfDrive(std::string_view drive) = 0;
  // The current folder of a drive letter as Windows text; "" for a drive that is not mapped.
  virtual std::string currentDirectoryOfDrive(char letter) = 0;
  // The process's current folder as Windows text.
  virtual std::string currentDirectory() = 0;
  // The temporary folder as Windows text ending in "\".
  virtual std::string tempFolder() = 0;
  // The host folder for work files no other program sees (an index build's sort runs).
  virtual std::filesystem::path scratchFolder() = 0;
  // A shell special folder (shell_folders.h's kSpecial*) as a host path; empty when none.
  virtual std::filesystem::path specialFolderHostPath(int specialFolder) = 0;
  // The folder of the running program as Windows text.
  virtual std::string programFolder() = 0;
  // The host folder of the machine's Windows font folder; empty when there is none.
  virtual std::filesystem::path fontsFolder() = 0;
  // The host folder of the Wine prefix the Windows paths are mapped through (the facts name it);
  // empty when there is none (a Windows build has none).
  virtual std::filesystem::path winePrefix() = 0;
  // The product's system folder and registry view (see ProductView).
  virtual ProductView productView() = 0;
  // A registry value as text (REG_SZ, REG_EXPAND_SZ, a DWORD as decimal), in the product's
  // (32-bit) view; nullopt when the key or the value is missing.
  virtual std::optional<std::string> registryValue(RegistryHive hive, std::string_view keyPath,
                                                   std::string_view valueName) = 0;

  // The Windows rules over the primitives (env.cpp), the same on every implementation.
  bool exists(std::string_view windowsPath);
  Result<FileFacts> facts(std::string_view windowsPath);
  struct FolderAbove {
    FileIdentity identity;
    std::string windowsPath;  // "" where no drive or share shows it
  };
  // The folders that hold the folder at windowsPath on the host (links resolved), from its
  // parent up to the host's root; empty when it does not resolve.
  std::vector<FolderAbove> foldersAbove(std::string_view windowsPath);
  Result<uint32_t> attributes(std::string_view windowsPath);
  Status setNormal(std::string_view windowsPath);
  // Refused (kAccessDenied) for anything but reading when the file is read-only.
  Result<HostFile> openFile(std::string_view windowsPath, OpenMode mode);
  // One folder level; kNotFound when its parent does not exist, kIoError when it exists.
  Status createFolder(std::string_view windowsPath);
  // Refused for a folder or a read-only file, as Windows refuses them.
  Status removeFile(std::string_view windowsPath);
  Status removeFolder(std::string_view windowsPath);
  // Refused onto an existing name (except the same file in another letter case).
  Status rename(std::string_view fromWindowsPath, std::string_view toWindowsPath);
  // Copies the contents and the modification time; the target is written atomically. A scratch
  // copy (a work file thrown away later) is not flushed to the device.
  Status copyFile(std::string_view fromWindowsPath, std::string_view toWindowsPath,
                  bool scratch = false);

  // A special folder as Windows path text, without a trailing "\" unless it is a drive's root;
  // "" when it does not exist or no drive shows it.
  std::string specialFolderPath(int specialFolder);

  // Host-path conveniences over the primitives (env.cpp).
  // Renames from over to and syncs to's folder (best effort).
  Status replaceFile(const std::filesystem::path& from, const std::filesystem::path& to);
  // syncFolder of the folder that holds path ("." for a bare name).
  Status syncFolderOf(const std::filesystem::path& path);
  // Writes bytes to path as a whole: temporary file beside it, fsync, rename.
  Status writeFileAtomically(const std::filesystem::path& path, std::string_view bytes);
  // A whole file's bytes.
  Result<std::string> readWholeFile(const std::filesystem::path& path);

  // ---- The clock --------------------------------------------------------------------------
  virtual std::chrono::system_clock::time_point now() = 0;
  // The local calendar time of a moment, as the machine's time zone gives it.
  virtual std::tm localTime(std::chrono::system_clock::time_point when) = 0;

  // ---- The settings -----------------------------------------------------------------------
  // The run's one settings value (settings.h), read when the Env was made.
  virtual const Settings& settings() const = 0;

  // ---- Processes --------------------------------------------------------------------------
  // Starts argv[0] with the arguments (no shell), without waiting.
  virtual Result<RunningProgram> startProgram(const std::vector<std::string>& argv) = 0;
  // A program on the search path; empty when none.
  virtual std::filesystem::path findOnPath(std::string_view name) = 0;
  // The command that opens a host folder in the desktop's file manager.
  virtual std::vector<std::string> fileManagerCommand(const std::filesystem::path& folder) = 0;
  // The command that runs a Windows program (a .exe); empty when the host cannot run one.
  virtual std::vector<std::string> windowsProgramCommand(const std::filesystem::path& program) = 0;
  // The other processes holding any of files open.
  virtual std::vector<ProcessHoldingFile> processesHoldingFiles(
      const std::vector<std::filesystem::path>& files) = 0;
  virtual int currentProcessId() = 0;

  // ---- The host's facts -------------------------------------------------------------------
  // The operating system's pretty name and its kernel ("" when unknown).
  virtual std::string hostSystemName() = 0;
  virtual std::string hostKernel() = 0;
  virtual bool currentUserHasAdminRights() = 0;
  // A text measured in a font as the host renders it (font_metrics.h).
  virtual FontMeasurement measureText(const FontRequest& request) = 0;
  // The target of a Shell Link (.lnk) file as Windows text.
  virtual Result<std::string> shellLinkTarget(const std::filesystem::path& hostPath) = 0;
};

// Forwards every call to another Env: the base of Envs that change a few (fault_env.h).
class EnvWrapper : public Env {
 public:
  explicit EnvWrapper(Env& target) : m_target(target) {}
  Env& target() const { return m_target; }

  Result<File> openHostFile(const std::filesystem::path& path, FileMode mode,
                            unsigned permissions = 0666) override {
    return m_target.openHostFile(path, mode, permissions);
  }
  Result<File> createTemporaryBeside(const std::filesystem::path& path,
                                     std::filesystem::path* tempPath) override {
    return m_target.createTemporaryBeside(path, tempPath);
  }
  Result<File> createAnonymous(const std::filesystem::path& folder) override {
    return m_target.createAnonymous(folder);
  }
  Result<File> openRegularBelow(const std::filesystem::path& root,
                                const std::filesystem::path& relative) override {
    return m_target.openRegularBelow(root, relative);
  }
  Result<uint64_t> freeSpace(const std::filesystem::path& path) override {
    return m_target.freeSpace(path);
  }
  ProductView productView() override { return m_target.productView(); }
  Status renameFile(const std::filesystem::path& from, const std::filesystem::path& to) override {
    return m_target.renameFile(from, to);
  }
  Status removeHostFile(const std::filesystem::path& path) override {
    return m_target.removeHostFile(path);
  }
  Status createHostFolder(const std::filesystem::path& folder) override {
    return m_target.createHostFolder(folder);
  }
  Status createFolders(const std::filesystem::path& folder) override {
    return m_target.createFolders(folder);
  }
  Status removeHostFolder(const std::filesystem::path& folder) override {
    return m_target.removeHostFolder(folder);
  }
  Status createSymbolicLink(const std::filesystem::path& target,
                            const std::filesystem::path& link) override {
    return m_target.createSymbolicLink(target, link);
  }
  Status removeTree(const std::filesystem::path& folder) override {
    return m_target.removeTree(folder);
  }
  Status syncFolder(const std::filesystem::path& folder) override {
    return m_target.syncFolder(folder);
  }
  Status syncFileSystem(const std::filesystem::path& folder) override {
    return m_target.syncFileSystem(folder);
  }
  Result<std::filesystem::path> createUniqueFolder(const std::filesystem::path& parent,
                                                   std::string_view prefix) override {
    return m_target.createUniqueFolder(parent, prefix);
  }
  bool isWritableFolder(const std::filesystem::path& folder) override {
    return m_target.isWritableFolder(folder);
  }
  Result<bool> pathExists(const std::filesystem::path& path) override {
    return m_target.pathExists(path);
  }
  Result<FileFacts> hostFacts(const std::filesystem::path& path) override {
    return m_target.hostFacts(path);
  }
  PathKind pathKind(const std::filesystem::path& path) override { return m_target.pathKind(path); }
  std::optional<FileIdentity> fileIdentity(const std::filesystem::path& path) override {
    return m_target.fileIdentity(path);
  }
  Result<std::vector<HostEntry>> listHostFolder(const std::filesystem::path& folder) override {
    return m_target.listHostFolder(folder);
  }
  Result<std::filesystem::path> canonicalPath(const std::filesystem::path& path) override {
    return m_target.canonicalPath(path);
  }
  Result<unsigned> pathPermissions(const std::filesystem::path& path) override {
    return m_target.pathPermissions(path);
  }
  Status setPathPermissions(const std::filesystem::path& path, unsigned permissions) override {
    return m_target.setPathPermissions(path, permissions);
  }
  unsigned creationPermissions(unsigned permissions) override {
    return m_target.creationPermissions(permissions);
  }
  Status setModified(const std::filesystem::path& path,
                     std::chrono::system_clock::time_point modified) override {
    return m_target.setModified(path, modified);
  }
  Result<uint32_t> readAttributes(const std::filesystem::path& path) override {
    return m_target.readAttributes(path);
  }
  Status setNormalAttributes(const std::filesystem::path& path) override {
    return m_target.setNormalAttributes(path);
  }
  Status addAttributes(const std::filesystem::path& path, uint32_t bits) override {
    return m_target.addAttributes(path, bits);
  }
  Status preparePrivateFolder(const std::filesystem::path& folder) override {
    return m_target.preparePrivateFolder(folder);
  }
  Result<std::vector<RegularFile>> listRegularFiles(const std::filesystem::path& folder) override {
    return m_target.listRegularFiles(folder);
  }
  Status removeRegularFiles(const std::filesystem::path& folder) override {
    return m_target.removeRegularFiles(folder);
  }
  Result<FolderLock> lockFolder(const std::filesystem::path& folder,
                                std::chrono::milliseconds wait) override {
    return m_target.lockFolder(folder, wait);
  }
  Result<std::filesystem::path> resolve(std::string_view windowsPath) override {
    return m_target.resolve(windowsPath);
  }
  Result<WindowsPath> absolute(std::string_view windowsPath) override {
    return m_target.absolute(windowsPath);
  }
  std::string toWindows(const std::filesystem::path& hostPath) override {
    return m_target.toWindows(hostPath);
  }
  std::string networkNameOfDrive(std::string_view drive) override {
    return m_target.networkNameOfDrive(drive);
  }
  std::string currentDirectoryOfDrive(char letter) override {
    return m_target.currentDirectoryOfDrive(letter);
  }
  std::string currentDirectory() override { return m_target.currentDirectory(); }
  std::string tempFolder() override { return m_target.tempFolder(); }
  std::filesystem::path scratchFolder() override { return m_target.scratchFolder(); }
  std::filesystem::path specialFolderHostPath(int specialFolder) override {
    return m_target.specialFolderHostPath(specialFolder);
  }
  std::string programFolder() override { return m_target.programFolder(); }
  std::filesystem::path fontsFolder() override { return m_target.fontsFolder(); }
  std::filesystem::path winePrefix() override { return m_target.winePrefix(); }
  std::optional<std::string> registryValue(RegistryHive hive, std::string_view keyPath,
                                           std::string_view valueName) override {
    return m_target.registryValue(hive, keyPath, valueName);
  }
  std::chrono::system_clock::time_point now() override { return m_target.now(); }
  std::tm localTime(std::chrono::system_clock::time_point when) override {
    return m_target.localTime(when);
  }
  const Settings& settings() const override { return m_target.settings(); }
  Result<RunningProgram> startProgram(const std::vector<std::string>& argv) override {
    return m_target.startProgram(argv);
  }
  std::filesystem::path findOnPath(std::string_view name) override {
    return m_target.findOnPath(name);
  }
  std::vector<std::string> fileManagerCommand(const std::filesystem::path& folder) override {
    return m_target.fileManagerCommand(folder);
  }
  std::vector<std::string> windowsProgramCommand(const std::filesystem::path& program) override {
    return m_target.windowsProgramCommand(program);
  }
  std::vector<ProcessHoldingFile> processesHoldingFiles(
      const std::vector<std::filesystem::path>& files) override {
    return m_target.processesHoldingFiles(files);
  }
  int currentProcessId() override { return m_target.currentProcessId(); }
  std::string hostSystemName() override { return m_target.hostSystemName(); }
  std::string hostKernel() override { return m_target.hostKernel(); }
  bool currentUserHasAdminRights() override { return m_target.currentUserHasAdminRights(); }
  FontMeasurement measureText(const FontRequest& request) override {
    return m_target.measureText(request);
  }
  Result<std::string> shellLinkTarget(const std::filesystem::path& hostPath) override {
    return m_target.shellLinkTarget(hostPath);
  }

 private:
  Env& m_target;
};

// Each build of the program defines these two (the Linux build in posix/posix_env.cpp), so a front
// end makes its run's Env without naming an implementation:
//  - loadRunSettings(): the settings of this run, read once: the file at VELDIAG_CONFIG, else
//    veldiag.ini beside the executable, with the VELDIAG_* environment variables over it
//    (settings.h); a missing file gives empty settings.
//  - makeSystemEnv(): the machine this program runs on, with those settings (drive mappings,
//    shares).
Settings loadRunSettings();
std::unique_ptr<Env> makeSystemEnv(Settings settings);

}  // namespace veldiag::platform
