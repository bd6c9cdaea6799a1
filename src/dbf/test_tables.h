// Fixtures for the engine's tests: small tables built in code, files in a private temporary
// folder, and helpers that damage bytes (change one byte, cut the file).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "dbf/field_info.h"

namespace veldiag::dbf {
class Table;
}

namespace veldiag::dbf::testing {

// A folder under the system temporary folder, removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return m_path; }
  std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

 private:
  std::filesystem::path m_path;
};

FieldInfo fieldOf(const std::string& name, char type, int length, int decimals = 0);

// The bytes of a table: header for fields, then the records (each given without its deletion
// flag is prefixed with a blank; give it with the flag by starting the string with ' ' or '*'
// and setting withFlags), then 0x1A when eofMark.
std::string tableBytes(uint8_t version, std::vector<FieldInfo> fields,
                       const std::vector<std::string>& records, bool eofMark = true,
                       bool backlink = false);

// The bytes of a memo file with block size blockSize holding texts (type 1) from the first
// data block on; blocks[i] receives the block number of texts[i].
std::string memoBytes(uint16_t blockSize, const std::vector<std::string>& texts,
                      std::vector<uint32_t>* blocks = nullptr);

std::string withByte(std::string bytes, size_t offset, uint8_t value);
std::string cut(std::string bytes, size_t length);

void writeBytes(const std::filesystem::path& path, const std::string& bytes);
std::string readBytes(const std::filesystem::path& path);

// A 10-character right-aligned block number as FoxPro 2.x memo fields store it.
std::string asciiBlock(uint32_t block);

// Record numbers in the order of the table's selected tag, walked forward or backward (returned
// in forward order either way).
std::vector<uint32_t> walkOrder(Table& table, bool backward = false);
// Runs the table verify and adds a test failure for every fault it finds.
void expectSound(Table& table);

}  // namespace veldiag::dbf::testing
