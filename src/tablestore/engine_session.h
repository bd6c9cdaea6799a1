// The table store's session for one run: the installation it works on (and through it the Env,
// platform/env.h, by which the store and its engine reach every file), the run's file-access
// state (fileaccess/access_state.h), its own engine context, the registry of the tables it hands
// out, the last engine result, and the record of what its repairs did and which backups they
// wrote. Callers hold a TableHandle, a plain pointer to an engine table that the session owns;
// nullptr plays the product's handle 0. The registry also keeps, per handle, the Windows path text
// the table was opened under, so that the checks see the path exactly as the walk listed it (the
// engine only knows the host path).
//
// The caller of a job makes the session and passes it down; two sessions share nothing, so two
// runs may go on at once in two threads. One session is used by one thread at a time.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dbf/engine.h"
#include "dbf/table.h"
#include "fileaccess/access_state.h"
#include "fileaccess/installation.h"
#include "tablestore/repair_outcome.h"

namespace veldiag::tablestore {

using TableHandle = dbf::Table*;

enum class StoreMode {
  kWriting,   // tables open shared; a refused table is rebuilt on the spot
  kReadOnly,  // tables open read-only through the engine alone; nothing is written
};

class StoreSession {
 public:
  // Makes the engine context on the installation's Env: automatic opening of the production index
  // on, missing tag names no error, read-ahead on, and the read-only access mode for a read-only
  // session.
  explicit StoreSession(fileaccess::Installation installation,
                        StoreMode mode = StoreMode::kWriting);
  // Closes the tables still registered (their errors are dropped).
  ~StoreSession();
  StoreSession(const StoreSession&) = delete;
  StoreSession& operator=(const StoreSession&) = delete;

  const fileaccess::Installation& installation() const { return m_installation; }
  // The installation's Env, which the engine uses too.
  platform::Env& env() const { return *m_installation.env; }
  fileaccess::AccessState& access() { return m_access; }
  StoreMode mode() const { return m_mode; }
  bool readOnly() const { return m_mode == StoreMode::kReadOnly; }

  dbf::Engine& engine() { return *m_engine; }

  // The last engine return code, or 1 / 0 for the handle an open gave.
  int32_t lastEngineResult() const { return m_lastResult; }
  void setLastEngineResult(int32_t value) { m_lastResult = value; }

  // Takes ownership of an open table; windowsPath is the path text it was opened under.
  TableHandle registerTable(std::unique_ptr<dbf::Table> table, std::string windowsPath);
  // Gives the table back to the caller (nullptr when the handle is not registered).
  std::unique_ptr<dbf::Table> releaseTable(TableHandle handle);
  // The path text a registered table was opened under; nullptr for an unknown handle.
  const std::string* registeredPath(TableHandle handle) const;
  // Open tables in the registry (for tests and for leak checks at the end of a run).
  size_t openTableCount() const { return m_tables.size(); }

  // What the repairs of this session did, in the order they ended.
  void recordRepair(RepairOutcome outcome);
  const std::vector<RepairOutcome>& repairs() const { return m_repairs; }
  // The outcome of the last repair of that table path (compared in lower case).
  std::optional<RepairOutcome> lastRepairOutcome(std::string_view path) const;

  // Backup folders (Windows path text) written in this session, by repairs and by fixes, in
  // the order they were written.
  void recordBackup(std::string backupFolder);
  const std::vector<std::string>& backupsWritten() const { return m_backups; }

 private:
  struct Registered {
    std::unique_ptr<dbf::Table> table;
    std::string windowsPath;
  };

  fileaccess::Installation m_installation;
  fileaccess::AccessState m_access;
  StoreMode m_mode;
  std::unique_ptr<dbf::Engine> m_engine;
  std::map<dbf::Table*, Registered> m_tables;
  int32_t m_lastResult = 0;
  std::vector<RepairOutcome> m_repairs;
  std::vector<std::string> m_backups;
};

}  // namespace veldiag::tablestore
