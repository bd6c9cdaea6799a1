// Helpers shared by the index tests: a scratch folder removed afterwards, whole-file reads and
// writes, and the one-byte / cut-file damage helpers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/file.h"

namespace veldiag::dbf::cdx::testing {

class ScratchDir {
 public:
  ScratchDir() {
    auto made =
        platform::createUniqueFolder(std::filesystem::temp_directory_path(), "veldiag-cdx-");
    if (made) m_path = made->string();
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
  }
  std::string file(const std::string& name) const { return m_path + "/" + name; }
  const std::string& path() const { return m_path; }

 private:
  std::string m_path;
};

inline std::string readWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void writeWhole(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
}

inline std::string withByte(std::string bytes, size_t at, uint8_t value) {
  if (at < bytes.size()) bytes[at] = char(value);
  return bytes;
}

inline std::string withLE32(std::string bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4 && at + i < bytes.size(); ++i) bytes[at + i] = char(value >> (8 * i));
  return bytes;
}

inline std::string cutTo(const std::string& bytes, size_t size) { return bytes.substr(0, size); }

}  // namespace veldiag::dbf::cdx::testing
