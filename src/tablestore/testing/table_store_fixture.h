// For tests only: a temporary installation (drive C: on a temporary folder, the installation at
// C:\Quenvale with Databases\Quenvale and Databases\Blank) reached through an Env of the test's
// own, a fresh store session on it, and helpers that write small tables with the engine and read
// their records back. A test that makes operations fail puts a FaultEnv (platform/fault_env.h)
// over the Env and runs its sessions on that. The byte patches that damage a file, and
// whole-file reads and writes, are platform/testing's.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "dbf/engine.h"
#include "platform/fault_env.h"
#include "platform/posix/child_process.h"
#include "platform/posix/posix_env.h"
#include "platform/testing/test_folder.h"
#include "tablestore/engine_session.h"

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

  // The test's store session on the installation (a derived fixture may hand out another's).
  virtual StoreSession& session() { return *m_session; }
  const fileaccess::Installation& installation() { return session().installation(); }
  // Ends the session (closing its tables) and starts a fresh one on sessionEnv(), as the next
  // run would.
  void newSession();

  // The Env that maps drive C: to the test's folder.
  platform::PosixEnv& env() { return *m_env; }
  // The Env the sessions run on: env(), or the FaultEnv over it once useFaultEnv() was called.
  platform::Env& sessionEnv();
  // Puts a FaultEnv over env() (once) and starts a fresh session on it; the sessions after it run
  // on it too. Nothing fails until the test asks the FaultEnv to.
  platform::FaultEnv& useFaultEnv();

  // "Databases\Quenvale\users.dbf" -> host path below the installation.
  std::filesystem::path host(const std::string& belowApp) const;
  // "Databases\Quenvale\users.dbf" -> "C:\Quenvale\Databases\Quenvale\users.dbf".
  static std::string win(const std::string& belowApp);

  platform::testing::TestFolder m_tree;
  std::unique_ptr<platform::PosixEnv> m_env;
  std::unique_ptr<platform::FaultEnv> m_fault;
  std::unique_ptr<StoreSession> m_session;
};

// Writes a table (and its memo file) at path, with an engine on the system's Env (host paths
// need no mapping); deleted lists 0-based rows written deleted.
void writeTable(const std::filesystem::path& path, const dbf::TableLayout& layout,
                const std::vector<Row>& rows, const std::vector<size_t>& deleted = {});

// The live records as a separate engine (on the system's Env) reads them; fieldNames empty when the
// table does not open (reason then says why).
TableContents readTable(const std::filesystem::path& path, std::string* reason = nullptr);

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
