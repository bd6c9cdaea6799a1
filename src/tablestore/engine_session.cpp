// The engine context and the handle registry; see engine_session.h.
#include "tablestore/engine_session.h"

#include <map>

namespace veldiag::tablestore {
namespace {

struct Registered {
  std::unique_ptr<dbf::Table> table;
  std::string windowsPath;
};

struct Session {
  std::unique_ptr<dbf::Engine> engine;
  std::map<dbf::Table*, Registered> tables;
  int32_t lastResult = 0;
};

Session& session() {
  static Session s;
  return s;
}

}  // namespace

void InitEngine() {
  Session& s = session();
  // Tables hold a pointer to their engine, so a context in use is kept rather than replaced.
  if (!s.engine || s.tables.empty()) s.engine = std::make_unique<dbf::Engine>();
  s.engine->setAutoOpen(true);
  s.engine->setErrTagName(false);
}

dbf::Engine& EngineContext() {
  if (!session().engine) InitEngine();
  return *session().engine;
}

int32_t LastEngineResult() { return session().lastResult; }
void setLastEngineResult(int32_t value) { session().lastResult = value; }

TableHandle registerTable(std::unique_ptr<dbf::Table> table, std::string windowsPath) {
  if (!table) return nullptr;
  dbf::Table* handle = table.get();
  session().tables[handle] = Registered{std::move(table), std::move(windowsPath)};
  return handle;
}

std::unique_ptr<dbf::Table> releaseTable(TableHandle handle) {
  auto& tables = session().tables;
  auto it = tables.find(handle);
  if (it == tables.end()) return nullptr;
  std::unique_ptr<dbf::Table> table = std::move(it->second.table);
  tables.erase(it);
  return table;
}

const std::string* registeredPath(TableHandle handle) {
  auto& tables = session().tables;
  auto it = tables.find(handle);
  return it == tables.end() ? nullptr : &it->second.windowsPath;
}

size_t openTableCount() { return session().tables.size(); }

void resetEngineForTesting() {
  Session& s = session();
  for (auto& [handle, entry] : s.tables) (void)entry.table->close();  // tests only
  s.tables.clear();
  s.engine.reset();
  s.lastResult = 0;
}

}  // namespace veldiag::tablestore
