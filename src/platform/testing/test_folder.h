// For tests, benchmarks and fuzz targets only: a fresh folder of its own, removed with everything
// in it when the value goes away (immutable flags set by a test are cleared first), small helpers
// to build trees in it, and whole-file reads and writes.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace veldiag::platform::testing {

class TestFolder {
 public:
  // Where the folder is made. kMemory puts it on a memory-backed file system (/dev/shm) when
  // there is one, for tests that write many tables: the engine flushes every table it writes,
  // which takes seconds on a real disk, and such tests look at what was written, not at whether
  // it survives a power cut. Falls back to the temporary folder.
  enum class Backing { kDisk, kMemory };

  explicit TestFolder(Backing backing = Backing::kDisk);
  ~TestFolder();
  TestFolder(const TestFolder&) = delete;
  TestFolder& operator=(const TestFolder&) = delete;

  const std::filesystem::path& path() const { return m_path; }
  std::filesystem::path operator/(std::string_view relative) const { return m_path / relative; }

  // Writes a file below (its folders made first) and returns its path.
  std::filesystem::path file(std::string_view relative, std::string_view contents = "x") const;
  // Makes a folder below (with its parents) and returns its path.
  std::filesystem::path folder(std::string_view relative) const;
  std::string read(std::string_view relative) const;
  bool exists(std::string_view relative) const;

  // chattr +i on a folder below; false when the host does not allow it.
  bool makeImmutable(std::string_view relative);

 private:
  std::filesystem::path m_path;
  bool m_setImmutable = false;
};

// The whole file ("" when it cannot be read).
std::string readBytes(const std::filesystem::path& path);
// Replaces the file's contents with bytes.
void writeBytes(const std::filesystem::path& path, std::string_view bytes);

}  // namespace veldiag::platform::testing
