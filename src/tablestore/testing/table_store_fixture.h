// For tests only: a temporary installation (drive C: on a temporary folder, the installation at
// C:\Quenvale with Databases\Quenvale and Databases\Blank), a fresh engine context and access
// state, and helpers that write small tables with the engine, read their records back, and
// damage files by changing bytes or cutting them.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "dbf/engine.h"
#include "platform/child_process.h"
#include "platform/host.h"
#include "platform/test_folder.h"

namespace veldiag::tablestore::testing {

using Row = std::vector<std::string>;  // one value per field, memo texts included

struct TableContents {
  std::vector<std::string> fieldNames;
  std::vector<Row> rows;  // live records in record order: C trimmed right, others trimmed
};

class TableStoreTest : public ::testing::Test {
 public:
  void SetUp() override;
  void TearDown() override;

  // "Databases\Quenvale\users.dbf" -> host path below the installation.
  std::filesystem::path host(const std::string& belowApp) const;
  // "Databases\Quenvale\users.dbf" -> "C:\Quenvale\Databases\Quenvale\users.dbf".
  static std::string win(const std::string& belowApp);

  platform::TestFolder m_tree;
  std::unique_ptr<platform::ScopedHostForTesting> m_host;
};

// Writes a table (and its memo file) at path; deleted lists 0-based rows written deleted.
void writeTable(const std::filesystem::path& path, const dbf::TableLayout& layout,
                const std::vector<Row>& rows, const std::vector<size_t>& deleted = {});

// The live records as a separate engine reads them; fieldNames empty when the table does not
// open (reason then says why).
TableContents readTable(const std::filesystem::path& path, std::string* reason = nullptr);

std::string fileBytes(const std::filesystem::path& path);
void putBytes(const std::filesystem::path& path, const std::string& bytes);
std::string withByte(std::string bytes, size_t offset, uint8_t value);
std::string withLE16(std::string bytes, size_t offset, uint16_t value);
std::string withLE32(std::string bytes, size_t offset, uint32_t value);
uint16_t le16At(const std::string& bytes, size_t offset);

// Another program holding a table open as the engine marks it (a shared lock on the open marker),
// from construction to destruction: a child process that waits until it is let go.
class OtherProgramHoldsOpen {
 public:
  explicit OtherProgramHoldsOpen(const std::filesystem::path& table);
  ~OtherProgramHoldsOpen();
  OtherProgramHoldsOpen(const OtherProgramHoldsOpen&) = delete;
  OtherProgramHoldsOpen& operator=(const OtherProgramHoldsOpen&) = delete;
  bool holding() const { return m_holding; }  // the child took the lock

 private:
  platform::ChildProcess m_child;  // ends when its input closes
  bool m_holding = false;
};

}  // namespace veldiag::tablestore::testing
