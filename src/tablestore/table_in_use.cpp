// See table_in_use.h.
#include "tablestore/table_in_use.h"

#include "dbf/engine.h"
#include "dbf/file_holders.h"
#include "platform/host.h"

namespace veldiag::tablestore {

std::string tableInUseBy(const std::filesystem::path& dbf) {
  return dbf::otherProgramUsing(dbf,
                                {dbf, dbf::ProductionIndex::pathFor(dbf), dbf::memoPathFor(dbf)});
}

std::string TableInUseReason(std::string_view windowsPath) {
  auto host = platform::resolveWindowsPath(windowsPath);
  if (!host) return "";
  return tableInUseBy(*host);
}

Result<platform::FolderLock> lockTableFolder(std::string_view windowsPath) {
  auto host = platform::resolveWindowsPath(windowsPath);
  if (!host) return platform::FolderLock();
  std::filesystem::path folder = host->parent_path();
  if (folder.empty()) folder = ".";
  auto lock = platform::FolderLock::acquire(folder, kTableFolderWait);
  // A folder that cannot be opened is no place another check could be working in either.
  if (!lock && lock.status().code() != StatusCode::kBusy) return platform::FolderLock();
  return lock;
}

}  // namespace veldiag::tablestore
