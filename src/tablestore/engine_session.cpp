// The store's session; see engine_session.h.
#include "tablestore/engine_session.h"

#include "base/text.h"

namespace veldiag::tablestore {

// Members are built in declaration order, so m_access and the engine use the installation already
// moved into m_installation rather than the moved-from parameter.
StoreSession::StoreSession(fileaccess::Installation installation, StoreMode mode)
    : m_installation(std::move(installation)),
      m_access(m_installation),
      m_mode(mode),
      m_engine(std::make_unique<dbf::Engine>(*m_installation.env)) {
  m_engine->setAutoOpen(true);
  m_engine->setErrTagName(false);
  // The store's reads are scans: without read-ahead a scan costs one read call per record.
  m_engine->setOptimize(true);
  // Only a read-only session changes the access mode; a writing session keeps the engine's
  // default.
  if (mode == StoreMode::kReadOnly) m_engine->setAccessMode(dbf::AccessMode::kReadOnly);
}

StoreSession::~StoreSession() {
  // Close codes are ignored. The map is walked in pointer order, so tables do not close in the
  // order they were opened.
  for (auto& [handle, entry] : m_tables) (void)entry.table->close();  // the run is over
  m_tables.clear();
}

TableHandle StoreSession::registerTable(std::unique_ptr<dbf::Table> table,
                                        std::string windowsPath) {
  // A failed open gives no table, and nullptr comes back as handle 0 without touching the
  // registry.
  if (!table) return nullptr;
  dbf::Table* handle = table.get();
  // The key is the raw pointer, which stays valid because the unique_ptr that owns the table lives
  // in the same entry.
  m_tables[handle] = Registered{std::move(table), std::move(windowsPath)};
  return handle;
}

std::unique_ptr<dbf::Table> StoreSession::releaseTable(TableHandle handle) {
  auto it = m_tables.find(handle);
  if (it == m_tables.end()) return nullptr;
  // The table is moved out before the entry is erased, so erasing does not destroy it and the
  // caller becomes its owner.
  std::unique_ptr<dbf::Table> table = std::move(it->second.table);
  m_tables.erase(it);
  return table;
}

const std::string* StoreSession::registeredPath(TableHandle handle) const {
  auto it = m_tables.find(handle);
  // The pointer stays valid until that handle is released or the session is destroyed, because
  // std::map nodes do not move.
  return it == m_tables.end() ? nullptr : &it->second.windowsPath;
}

void StoreSession::recordRepair(RepairOutcome outcome) {
  // A repair's backup folder also goes into backupsWritten, so that list covers repairs as well as
  // fixes. An outcome with an empty folder adds nothing to it.
  if (!outcome.backupFolder.empty()) recordBackup(outcome.backupFolder);
  m_repairs.push_back(std::move(outcome));
}

std::optional<RepairOutcome> StoreSession::lastRepairOutcome(std::string_view path) const {
  std::string lower = toLower(path);
  // The search runs newest first, so when the same table was repaired twice the later outcome
  // wins.
  for (auto it = m_repairs.rbegin(); it != m_repairs.rend(); ++it) {
    if (it->table == lower) return *it;
  }
  return std::nullopt;
}

void StoreSession::recordBackup(std::string backupFolder) {
  m_backups.push_back(std::move(backupFolder));
}

}  // namespace veldiag::tablestore
