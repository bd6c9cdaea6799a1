// See table_in_use.h.
#include "tablestore/table_in_use.h"

#include "dbf/engine.h"
#include "dbf/file_holders.h"

namespace veldiag::tablestore {

std::string tableInUseBy(platform::Env& env, const std::filesystem::path& dbf) {
  return dbf::otherProgramUsing(
      env, dbf, {dbf, dbf::ProductionIndex::pathFor(env, dbf), dbf::memoPathFor(env, dbf)});
}

std::string TableInUseReason(platform::Env& env, std::string_view windowsPath) {
  auto host = env.resolve(windowsPath);
  if (!host) return "";
  return tableInUseBy(env, *host);
}

Result<platform::FolderLock> lockTableFolder(platform::Env& env, std::string_view windowsPath) {
  auto host = env.resolve(windowsPath);
  if (!host) return platform::FolderLock();
  std::filesystem::path folder = host->parent_path();
  if (folder.empty()) folder = ".";
  auto lock = env.lockFolder(folder, kTableFolderWait);
  // A folder that cannot be opened is no place another check could be working in either.
  if (!lock && lock.status().code() != StatusCode::kBusy) return platform::FolderLock();
  return lock;
}

}  // namespace veldiag::tablestore
