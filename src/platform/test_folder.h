// For tests only: a fresh folder under the temporary folder, removed with everything in it when
// the value goes away (immutable flags set by a test are cleared first), and small helpers to
// build trees in it.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace veldiag::platform {

class TestFolder {
 public:
  TestFolder() {
    std::string base = std::filesystem::temp_directory_path() / "veldiag_test_XXXXXX";
    char* made = ::mkdtemp(base.data());
    m_path = made != nullptr ? std::filesystem::path(made) : std::filesystem::path();
  }
  ~TestFolder() {
    if (m_path.empty()) return;
    std::string clear = "chattr -R -i '" + m_path.string() + "' 2>/dev/null";
    if (m_setImmutable) (void)std::system(clear.c_str());
    std::error_code ec;
    std::filesystem::permissions(m_path, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(m_path, ec);
  }
  TestFolder(const TestFolder&) = delete;
  TestFolder& operator=(const TestFolder&) = delete;

  const std::filesystem::path& path() const { return m_path; }

  std::filesystem::path file(std::string_view relative, std::string_view contents = "x") const {
    std::filesystem::path p = m_path / relative;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << contents;
    return p;
  }
  std::filesystem::path folder(std::string_view relative) const {
    std::filesystem::path p = m_path / relative;
    std::filesystem::create_directories(p);
    return p;
  }
  std::string read(std::string_view relative) const {
    std::ifstream in(m_path / relative, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool exists(std::string_view relative) const {
    return std::filesystem::exists(m_path / relative);
  }

  // chattr +i on a folder below; false when the host does not allow it.
  bool makeImmutable(std::string_view relative) {
    m_setImmutable = true;
    std::string cmd = "chattr +i '" + (m_path / relative).string() + "' 2>/dev/null";
    return std::system(cmd.c_str()) == 0;
  }

 private:
  std::filesystem::path m_path;
  bool m_setImmutable = false;
};

}  // namespace veldiag::platform
