// Finishing or undoing a repair that a crash or power loss interrupted, before the table is
// checked again. An unfinished manifest tells how far the repair got: before its state says
// rebuilt, the originals are put back from the backup; after it, only the "_fix" temporaries
// are removed. "_fix" files that no manifest explains are left alone, unless the table itself is
// missing, in which case the patched copy is the only copy and takes the table's place.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"
#include "fileaccess/installation.h"
#include "platform/env.h"

namespace veldiag::tablestore {

struct RecoveryAction {
  std::filesystem::path table;  // host path of the table's .dbf
  // "restored", "completed", "moved back", "cleared", "closed" (nothing to undo); in a read-only
  // run "would restore", "would complete", "would move back", "would clear", "would close".
  std::string action;
  Status status;  // a failure leaves the manifest unfinished for the next run
};

// Recovers the table at this Windows path when "_fix" files lie beside it or the table is
// missing, or always with evenWithoutLeftovers (the repair does that before it starts, to close
// what an earlier run left unfinished). Cheap when nothing is left (four file lookups). Returns
// what was done.
std::vector<RecoveryAction> recoverTable(const fileaccess::Installation& installation,
                                         std::string_view path, bool evenWithoutLeftovers = false);

// Recovers every repair of the installation that a run left unfinished, found from the
// installation alone: each unfinished manifest below its DiagnosticInfo\Backup folder (whatever
// table it names), then each table below its Databases folder with "_fix" files beside it.
// installFolder is the installation's folder (AppPath) as Windows path text or as a host path,
// reached through env. With readOnly nothing changes: the actions say what a writing run would
// do. A check runs it before it walks the tables, so that a table whose files sit in a backup is
// back in its folder.
std::vector<RecoveryAction> recoverInstallation(platform::Env& env, std::string_view installFolder,
                                                bool readOnly);

}  // namespace veldiag::tablestore
