// The copy a table check takes before its fix changes a table's files (removing an obsolete
// table, deleting blank rows): the same backup folder and manifest as the table store's rebuild,
// so the same recovery and restore put the originals back. A fix whose backup fails does not run.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "tablestore/repair_backup.h"

namespace veldiag::diagnosis {

class RunSession;

// Copies path's .dbf, .cdx and .fpt (those that exist) into a new backup folder of the run's
// installation with a manifest in state kBackedUp; the run records the folder.
Result<tablestore::Backup> backUpBeforeFix(RunSession& run, std::string_view path,
                                           const std::string& reason);

// Records how the fix ended in the manifest (state kDone); errors are ignored, the copy stays.
void finishFixBackup(tablestore::Backup& backup, const std::string& outcome);

}  // namespace veldiag::diagnosis
