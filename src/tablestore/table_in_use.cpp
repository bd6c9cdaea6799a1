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

}  // namespace veldiag::tablestore
