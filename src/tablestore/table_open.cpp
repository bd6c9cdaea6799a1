// Open, close and the template copy; see table_open.h.
#include "tablestore/table_open.h"

#include "dbf/codes.h"
#include "fileaccess/file_helpers.h"
#include "fileaccess/path_routines.h"
#include "tablestore/engine_errors.h"
#include "tablestore/repair_recovery.h"
#include "tablestore/table_in_use.h"
#include "tablestore/table_repair.h"

namespace veldiag::tablestore {
namespace {}  // namespace

// Repairing on these would rebuild a table that is sound (and, for a lock, one another program
// is using; for a tag the engine does not understand, one whose index it could not keep up).
bool RefusalIsNotDamage(int code) {
  return code == dbf::kNoAccess || code == dbf::kErrLock || code == dbf::kErrReadOnly ||
         code == dbf::kErrTagNotUnderstood;
}

TableHandle OpenTable(StoreSession& session, std::string_view path) {
  // Another check of this installation may be recovering, rebuilding or replacing a table of
  // this folder: its steps are not to be seen half done, nor done twice.
  platform::Env& env = session.env();
  auto folderLock = lockTableFolder(env, path);
  if (!folderLock) {
    session.setLastEngineResult(0);
    return nullptr;
  }
  dbf::Engine& engine = session.engine();
  const fileaccess::Installation& installation = session.installation();
  (void)recoverTable(installation,
                     path);  // a failed recovery leaves the files for the open to judge
  if (!fileaccess::FileExists(env, path)) {
    size_t slash = path.rfind('\\');
    std::string_view folder = slash == std::string_view::npos ? "" : path.substr(0, slash + 1);
    std::string_view file = slash == std::string_view::npos ? path : path.substr(slash + 1);
    size_t dot = file.rfind('.');
    std::string_view base = dot == std::string_view::npos ? file : file.substr(0, dot);
    (void)CopyBlankTable(installation, folder, base,
                         kDefaultTemplates);  // without a template the open fails
  }
  clearPendingEngineErrors(engine);
  engine.setErrOff(true);
  engine.setAccessMode(dbf::AccessMode::kShared);
  TableHandle handle = nullptr;
  auto host = env.resolve(path);
  std::unique_ptr<dbf::Table> table;
  if (host) table = engine.open(*host);
  session.setLastEngineResult(table ? 1 : 0);
  if (table) {
    handle = session.registerTable(std::move(table), std::string(path));
  } else {
    int code = engine.errorCode(0);
    if (!host) code = dbf::kErrNotFound;
    if (!RefusalIsNotDamage(code)) {
      std::string copy(path);  // the repair lower-cases its copy; the caller keeps the listing's
      handle = RepairTable(session, copy);
      if (handle != nullptr) {
        // The checks show the path as listed, not the repair's lower-cased one.
        std::unique_ptr<dbf::Table> repaired = session.releaseTable(handle);
        handle = session.registerTable(std::move(repaired), std::string(path));
      }
    }
  }
  engine.setErrOff(false);
  return handle;
}

TableHandle OpenTableReadOnly(StoreSession& session, std::string_view path, int* failure) {
  platform::Env& env = session.env();
  auto host = env.resolve(path);
  if (!host) return nullptr;
  // Not a table another check is rebuilding half way: that one is waited for (the lock is a
  // flock of the folder; nothing is written).
  auto folderLock = lockTableFolder(env, path);
  if (!folderLock) {
    *failure = dbf::kErrLock;
    return nullptr;
  }
  dbf::Engine& engine = session.engine();
  std::unique_ptr<dbf::Table> table = engine.open(*host);
  if (!table) {
    *failure = engine.errorCode(0);
    return nullptr;
  }
  return session.registerTable(std::move(table), std::string(path));
}

Status CopyBlankTable(const fileaccess::Installation& installation, std::string_view folder,
                      std::string_view name, std::string_view templateFolder) {
  platform::Env& env = *installation.env;
  std::string from(templateFolder);
  if (templateFolder == kDefaultTemplates) {
    from.clear();
    std::string primary = installation.databasesPath + "\\Blank";
    std::string secondary = installation.appPath + "\\Databases\\Blank";
    if (fileaccess::FolderExists(env, primary)) {
      from = primary;
    } else if (fileaccess::FolderExists(env, secondary)) {
      from = secondary;
    }
    if (from.empty()) return Status::notFound("no blank template folder");
  }
  Status result;
  for (const char* ext : {".dbf", ".cdx", ".fpt"}) {
    std::string source = from + "\\" + std::string(name) + ext;
    if (!fileaccess::FileExists(env, source)) continue;
    Status st = fileaccess::CopyFileReplacing(env, source,
                                              std::string(folder) + "\\" + std::string(name) + ext);
    if (!st && result) result = st;
  }
  return result;
}

int EmptyTable(TableHandle table) {
  if (table == nullptr) return dbf::kErrClosed;
  (void)table->tagSelect(nullptr);  // record order needs no index; it cannot fail usefully
  int rc = table->top();
  while (rc == dbf::kOk) {
    if (int deleted = table->deleteRecord(); deleted != dbf::kOk) return deleted;
    rc = table->skip(1);
  }
  if (rc != dbf::kEof) return rc;
  return table->pack();
}

void CloseTable(StoreSession& session, TableHandle& table) {
  if (table != nullptr) {
    std::unique_ptr<dbf::Table> owned = session.releaseTable(table);
    if (owned) (void)owned->close();  // closing errors are ignored, as the caller goes on
  }
  table = nullptr;
}

int GoToRecord(TableHandle table, int32_t n) {
  if (table == nullptr) return -1;
  if (n <= 0 || uint32_t(n) > table->recCount()) return -1;
  if (table->go(uint32_t(n)) != dbf::kOk) return -1;
  if (table->recNo() != uint32_t(n)) return -1;
  return 0;
}

}  // namespace veldiag::tablestore
