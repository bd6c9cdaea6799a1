// The Linux build's Env (env.h): files through POSIX calls, Windows path text mapped onto the
// host through a Wine prefix and the settings (host.h), the host's facts from /proc, /etc and
// fontconfig. Made once per run by whoever starts the jobs (makeSystemEnv), or by a test with a
// HostConfig of its own (drives mapped to temporary folders).
#pragma once

#include <array>
#include <memory>
#include <mutex>

#include "platform/env.h"
#include "platform/posix/host.h"
#include "platform/posix/registry_text.h"

namespace veldiag::platform {

class PosixEnv final : public Env {
 public:
  PosixEnv(HostConfig config, Settings settings);

  // The Wine prefix and drive mapping this Env resolves through.
  const HostConfig& hostConfig() const { return m_host.config(); }
  // Windows path text as the mapping sees it (host.h), for the tests of that mapping.
  Host& host() { return m_host; }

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
  // TMPDIR when set, else /tmp.
  std::filesystem::path scratchFolder() override;
  std::filesystem::path specialFolderHostPath(int specialFolder) override;
  std::string programFolder() override;
  std::filesystem::path fontsFolder() override;
  std::filesystem::path winePrefix() override;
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
  // A name in folder was made, renamed or removed: the case resolver's listing of it is stale.
  void changed(const std::filesystem::path& path, bool andBelow = false);
  // The prefix's registry file of hive (system.reg, user.reg), parsed; null when there is no
  // prefix or the file cannot be read.
  std::shared_ptr<const RegistryText> registryOf(RegistryHive hive);

  // A registry file as last parsed, kept while the file stays as it was: the probe asks for
  // several values of one file, which may be megabytes long.
  struct ParsedRegistry {
    FileFacts facts;
    std::shared_ptr<const RegistryText> registry;
  };

  Settings m_settings;
  Host m_host;
  std::mutex m_registryMutex;
  std::array<ParsedRegistry, 2> m_registries;  // by RegistryHive
};

}  // namespace veldiag::platform
