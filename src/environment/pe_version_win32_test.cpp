// Our own PE version reader against Windows' (GetFileVersionInfoW), on the files of the system
// it runs on: every executable and library in the system folders, and the sample's product
// executables. Both find a fixed file version, or neither does, and the versions are the same.
// (Windows' reader maps the file as data only; this is a test of the reader on the system's own
// files, never what the probe does with a customer's component.)
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "environment/pe_version.h"
#include "platform/env.h"
#include "sample/pe_writer.h"

namespace veldiag::environment {
namespace {

namespace fs = std::filesystem;

// The fixed file version Windows reads; nullopt when it finds none.
std::optional<FileVersion> windowsVersion(const fs::path& file) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &ignored);
  if (size == 0) return std::nullopt;
  std::vector<BYTE> block(size);
  if (!GetFileVersionInfoW(file.c_str(), 0, size, block.data())) return std::nullopt;
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) ||
      fixed == nullptr || length < sizeof(VS_FIXEDFILEINFO) || fixed->dwSignature != 0xFEEF04BD) {
    return std::nullopt;
  }
  return FileVersion{uint16_t(fixed->dwFileVersionMS >> 16), uint16_t(fixed->dwFileVersionMS),
                     uint16_t(fixed->dwFileVersionLS >> 16), uint16_t(fixed->dwFileVersionLS)};
}

std::string shown(const std::optional<FileVersion>& version) {
  return version ? versionText(*version, false) : "none";
}

std::vector<fs::path> systemFolders() {
  std::vector<fs::path> folders;
  wchar_t folder[MAX_PATH + 1] = {};
  UINT length = GetSystemDirectoryW(folder, MAX_PATH + 1);
  if (length > 0 && length <= MAX_PATH) folders.emplace_back(std::wstring(folder, length));
  length = GetSystemWow64DirectoryW(folder, MAX_PATH + 1);
  if (length > 0 && length <= MAX_PATH) folders.emplace_back(std::wstring(folder, length));
  return folders;
}

TEST(PeVersionOnWindows, OurReaderAndWindowsAgreeOnEveryFileTried) {
  auto env = platform::makeSystemEnv(platform::loadRunSettings());
  std::vector<fs::path> files;
  for (const fs::path& folder : systemFolders()) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
      std::wstring ext = entry.path().extension().wstring();
      for (wchar_t& c : ext) c = wchar_t(towlower(c));
      if (entry.is_regular_file(ec) && (ext == L".dll" || ext == L".exe" || ext == L".ocx")) {
        files.push_back(entry.path());
      }
    }
  }
  ASSERT_GT(files.size(), 50u) << "the system folders hold the system's libraries";

  // The sample's product executables, as our writer makes them.
  const fs::path scratch = env->scratchFolder() / L"veldiag-pe-version-test";
  fs::create_directories(scratch);
  for (const auto& [name, info] : {std::pair{L"veldrin.exe", sample::testMakerImageInfo()},
                                   std::pair{L"quengame.exe", sample::playerImageInfo()}}) {
    ASSERT_TRUE(sample::writePeImage(*env, scratch / name, info).isOk());
    files.push_back(scratch / name);
  }

  int withVersion = 0;
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.string());
    const std::optional<FileVersion> windows = windowsVersion(file);
    auto ours = readFileVersion(*env, file);
    const std::optional<FileVersion> our =
        ours.isOk() ? std::optional<FileVersion>(*ours) : std::nullopt;
    EXPECT_EQ(shown(our), shown(windows))
        << (ours.isOk() ? std::string() : ours.status().toString());
    if (windows) ++withVersion;
  }
  EXPECT_GT(withVersion, 10) << "most system libraries carry a version";
  fs::remove_all(scratch);
}

}  // namespace
}  // namespace veldiag::environment
