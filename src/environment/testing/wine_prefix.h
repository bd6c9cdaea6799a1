// For tests only: a Wine-prefix-shaped tree in a temporary folder, reached through an Env of the
// test's own: <tmp>/prefix/drive_c is drive C: (the installation is C:\Quenvale, the system
// folder C:\windows\system32), <tmp>/share is drive Q: and the mount table names it
// \\FileServer\Quen. The prefix's system.reg and the system folder's files are the test's to
// write; the Env is made on first use (env()), so a test can change the configuration first.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fileaccess/installation.h"
#include "platform/posix/posix_env.h"
#include "platform/testing/test_folder.h"
#include "sample/pe_writer.h"

namespace veldiag::environment::testing {

class WinePrefixTest : public ::testing::Test {
 protected:
  WinePrefixTest() {
    m_tree.folder("prefix/drive_c/windows/system32");
    m_tree.folder("prefix/drive_c/Quenvale/Databases/Quenvale");
    m_tree.folder("share/Quenvale/Databases");
    m_config.drives['C'] = prefix() / "drive_c";
    m_config.drives['Q'] = m_tree.path() / "share";
    m_config.mounts = platform::MountTable::parse(
        "//FileServer/Quen " + (m_tree.path() / "share").string() + " cifs rw 0 0\n");
    m_config.winePrefix = prefix();
  }

  std::filesystem::path prefix() const { return m_tree.path() / "prefix"; }
  std::filesystem::path driveC() const { return prefix() / "drive_c"; }
  std::filesystem::path system32() const { return driveC() / "windows" / "system32"; }

  // Makes the Env (once) and returns it: this tree's drives, with the run's settings (the
  // shipped course cipher key among them).
  platform::PosixEnv& env() {
    if (!m_env) m_env = std::make_unique<platform::PosixEnv>(m_config, platform::loadRunSettings());
    return *m_env;
  }
  fileaccess::Installation installation(std::string_view appPath = "C:\\Quenvale") {
    return fileaccess::Installation::atAppPath(appPath, env());
  }

  // A file in the system folder.
  void systemFile(const std::string& name, std::string_view bytes) {
    platform::testing::writeBytes(system32() / name, bytes);
  }
  // A PE library in the system folder exporting names (sorted by the caller).
  void library(const std::string& name, std::vector<std::string> exports) {
    sample::PeImageInfo info;
    info.fileVersion = {1, 0, 0, 0};
    info.exports = std::move(exports);
    systemFile(name, sample::buildPeImage(info));
  }
  void registrableLibrary(const std::string& name) {
    library(name,
            {"DllCanUnloadNow", "DllGetClassObject", "DllRegisterServer", "DllUnregisterServer"});
  }

  platform::testing::TestFolder m_tree;
  platform::HostConfig m_config;
  std::unique_ptr<platform::PosixEnv> m_env;
};

}  // namespace veldiag::environment::testing
