// The Windows build's Env (env.h): files, folders, the clock, processes and the host's facts
// through Win32's wide-character calls. Host paths ARE Windows paths here: resolve() gives the full
// path of Windows text and toWindows() the text of a path, with nothing mapped in between; text is
// UTF-8 inside the program and UTF-16 at the calls (win32_text.h). The Windows rules over the
// primitives stay in env.cpp, the same for both builds.
//
// Where Windows has no call of the Linux kind, the primitive does what comes closest, and says so
// at its definition: permissions are the read-only attribute, a folder's entries need no sync of
// their own, the whole-file flock is a byte-range lock far past the data (win32_files.h), the
// folder lock is a named pipe (folder_lock.cpp).
//
// Made once per run by makeSystemEnv, or by a test with settings of its own.
#pragma once

#include "platform/env.h"

namespace veldiag::platform {

class Win32Env final : public Env {
 public:
  explicit Win32Env(Settings settings);

  Result<File> openHostFile(const std::filesystem::path& path, FileMode mode,
                            unsigned permissions = 0666) override;
  Result<File> createTemporaryBeside(const std::filesystem::path& path,
                                     std::filesystem::path* tempPath) override;
  Result<File> createAnonymous(const std::filesystem::path& folder) override;
  Result<File> openRegularBelow(const std::filesystem::path& root,
                                const std::filesystem::path& relative) override;
  Result<uint64_t> freeSpace(const std::filesystem::path& path) override;
  ProductView productView() override;
  Status renameFile(const std::filesystem::path& from, const std::filesystem::path& to) override;
  Status removeHostFile(const std::filesystem::path& path) override;
  Status createHostFolder(const std::filesystem::path& folder) override;
  Status createFolders(const std::filesystem::path& folder) override;
  Status removeHostFolder(const std::filesystem::path& folder) override;
  Status createSymbolicLink(const std::filesystem::path& target,
                            const std::filesystem::path& link) override;
  Status removeTree(const std::filesystem::path& folder) override;
  Status syncFolder(const std::filesystem::path& folder) override;
  Status syncFileSystem(const std::filesystem::path& folder) override;
  Result<std::filesystem::path> createUniqueFolder(const std::filesystem::path& parent,
                                                   std::string_view prefix) override;
  bool isWritableFolder(const std::filesystem::path& folder) override;
  Result<bool> pathExists(const std::filesystem::path& path) override;
  Result<FileFacts> hostFacts(const std::filesystem::path& path) override;
  PathKind pathKind(const std::filesystem::path& path) override;
  std::optional<FileIdentity> fileIdentity(const std::filesystem::path& path) override;
  Result<std::vector<HostEntry>> listHostFolder(const std::filesystem::path& folder) override;
  Result<std::filesystem::path> canonicalPath(const std::filesystem::path& path) override;
  Result<unsigned> pathPermissions(const std::filesystem::path& path) override;
  Status setPathPermissions(const std::filesystem::path& path, unsigned permissions) override;
  unsigned creationPermissions(unsigned permissions) override;
  Status setModified(const std::filesystem::path& path,
                     std::chrono::system_clock::time_point modified) override;
  Result<uint32_t> readAttributes(const std::filesystem::path& path) override;
  Status setNormalAttributes(const std::filesystem::path& path) override;
  Status addAttributes(const std::filesystem::path& path, uint32_t bits) override;
  Status preparePrivateFolder(const std::filesystem::path& folder) override;
  Result<std::vector<RegularFile>> listRegularFiles(const std::filesystem::path& folder) override;
  Status removeRegularFiles(const std::filesystem::path& folder) override;
  Result<FolderLock> lockFolder(const std::filesystem::path& folder,
                                std::chrono::milliseconds wait) override;

  Result<std::filesystem::path> resolve(std::string_view windowsPath) override;
  Result<WindowsPath> absolute(std::string_view windowsPath) override;
  std::string toWindows(const std::filesystem::path& hostPath) override;
  std::string networkNameOfDrive(std::string_view drive) override;
  std::string currentDirectoryOfDrive(char letter) override;
  std::string currentDirectory() override;
  std::string tempFolder() override;
  // The temporary folder (GetTempPathW): already this user's own on Windows.
  std::filesystem::path scratchFolder() override;
  std::filesystem::path specialFolderHostPath(int specialFolder) override;
  std::string programFolder() override;
  std::filesystem::path fontsFolder() override;
  std::filesystem::path winePrefix() override { return {}; }
  std::optional<std::string> registryValue(RegistryHive hive, std::string_view keyPath,
                                           std::string_view valueName) override;

  std::chrono::system_clock::time_point now() override;
  std::tm localTime(std::chrono::system_clock::time_point when) override;
  const Settings& settings() const override { return m_settings; }

  Result<RunningProgram> startProgram(const std::vector<std::string>& argv) override;
  std::filesystem::path findOnPath(std::string_view name) override;
  std::vector<std::string> fileManagerCommand(const std::filesystem::path& folder) override;
  std::vector<std::string> windowsProgramCommand(const std::filesystem::path& program) override;
  std::vector<ProcessHoldingFile> processesHoldingFiles(
      const std::vector<std::filesystem::path>& files) override;
  int currentProcessId() override;

  std::string hostSystemName() override;
  std::string hostKernel() override;
  bool currentUserHasAdminRights() override;
  FontMeasurement measureText(const FontRequest& request) override;
  Result<std::string> shellLinkTarget(const std::filesystem::path& hostPath) override;

 private:
  Settings m_settings;
};

}  // namespace veldiag::platform
