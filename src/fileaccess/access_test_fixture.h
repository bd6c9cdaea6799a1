// For tests only: a temporary installation tree with drive C: on <tmp>/c (the installation is
// C:\Quenvale), drive Q: on <tmp>/share, which the mount table names \\FileServer\Quen, Z: on the
// host root, a fresh access state and the host installed for the test's lifetime.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "fileaccess/access_state.h"
#include "platform/host.h"
#include "platform/testing/test_folder.h"

namespace veldiag::fileaccess {

class AccessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_state = AccessState();
    m_tree.folder("c/Quenvale/Databases/Quenvale");
    m_tree.folder("c/Quenvale/Databases/Blank");
    m_tree.folder("c/Other");
    m_tree.folder("share/Quenvale");
    platform::HostConfig config;
    config.drives['C'] = m_tree.path() / "c";
    config.drives['Q'] = m_tree.path() / "share";
    config.drives['Z'] = "/";
    config.mounts = platform::MountTable::parse(
        "//FileServer/Quen " + (m_tree.path() / "share").string() + " cifs rw 0 0\n");
    config.currentFolder = m_tree.path() / "c" / "Other";
    config.tempFolder = m_tree.path() / "c" / "Temp";
    m_host = std::make_unique<platform::ScopedHostForTesting>(config);
  }
  void TearDown() override { m_host.reset(); }

  std::filesystem::path under(std::string_view relative) const { return m_tree.path() / relative; }

  platform::testing::TestFolder m_tree;
  std::unique_ptr<platform::ScopedHostForTesting> m_host;
  // The run's state the helpers under test share.
  AccessState m_state;
};

}  // namespace veldiag::fileaccess
