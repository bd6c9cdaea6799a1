// For tests only: a temporary installation tree with drive C: on <tmp>/c (the installation is
// C:\Quenvale), drive Q: on <tmp>/share, which the mount table names \\FileServer\Quen, Z: on the
// host root, an Env mapping those drives and a fresh access state on it, both for the test's
// lifetime.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "fileaccess/access_state.h"
#include "platform/posix/posix_env.h"
#include "platform/testing/test_env.h"
#include "platform/testing/test_folder.h"

namespace veldiag::fileaccess {

class AccessTest : public ::testing::Test {
 protected:
  AccessTest() : m_env(makeEnv(m_tree)), m_state(*m_env) {}

  std::filesystem::path under(std::string_view relative) const { return m_tree.path() / relative; }
  platform::PosixEnv& env() { return *m_env; }

  platform::testing::TestFolder m_tree;
  std::unique_ptr<platform::PosixEnv> m_env;
  // The run's state the helpers under test share.
  AccessState m_state;

 private:
  // The tree's folders, then the Env that maps its drives.
  static std::unique_ptr<platform::PosixEnv> makeEnv(platform::testing::TestFolder& tree) {
    tree.folder("c/Quenvale/Databases/Quenvale");
    tree.folder("c/Quenvale/Databases/Blank");
    tree.folder("c/Other");
    tree.folder("share/Quenvale");
    platform::HostConfig config;
    config.drives['C'] = tree.path() / "c";
    config.drives['Q'] = tree.path() / "share";
    config.drives['Z'] = "/";
    config.mounts = platform::MountTable::parse(
        "//FileServer/Quen " + (tree.path() / "share").string() + " cifs rw 0 0\n");
    config.currentFolder = tree.path() / "c" / "Other";
    config.tempFolder = tree.path() / "c" / "Temp";
    return platform::testing::mappedEnv(config);
  }
};

}  // namespace veldiag::fileaccess
