// The backup a repair makes before it changes anything: the damaged .dbf, .cdx and .fpt moved
// or copied into AppPath + "\DiagnosticInfo\Backup\" + a date-time stamp + the table's folder below
// AppPath, with the manifest beside them (repair_manifest.h), all flushed to disk before the
// first destructive step. Also putting the originals back, for a failed repair and for the
// recovery after a crash.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "base/result.h"
#include "fileaccess/installation.h"
#include "platform/env.h"
#include "tablestore/repair_manifest.h"

namespace veldiag::tablestore {

struct Backup {
  std::filesystem::path manifestPath;
  RepairManifest manifest;
  // The Env the backup was written through; the manifest's later states are written through it
  // too. Never null in a Backup that backUpTable made.
  platform::Env* env = nullptr;
};

// The table's files as host paths, each with whether it exists now.
struct TableFiles {
  std::filesystem::path dbf, cdx, fpt;
};

// How the originals get into the backup. kMove renames them: the table's files are then gone
// from their folder, exactly as a rebuild's deletion would leave them, and the backup costs no
// copying (where the backup folder lies on another file system they are copied and stay in
// place). kCopy leaves them in place, for a change that keeps some of the files.
enum class BackupMethod { kCopy, kMove };

// Puts the files that exist into a new backup folder and writes the manifest, ending in state
// kBackedUp. temporaries are the "_fix" files the repair may make (host paths). Fails when
// AppPath is not set or a move, copy or the manifest fails; whatever was moved by then is moved
// back.
Result<Backup> backUpTable(const fileaccess::Installation& installation, const std::string& table,
                           const TableFiles& files, const std::string& reason,
                           std::vector<std::filesystem::path> temporaries,
                           BackupMethod method = BackupMethod::kCopy);

// Moves the manifest to a new state with an outcome text (durably, through backup.env).
Status setRepairState(Backup& backup, RepairState state, const std::string& outcome);

// The host path of the backup of a table file (original, as in TableFiles), or empty.
std::filesystem::path backupOf(const RepairManifest& manifest,
                               const std::filesystem::path& original);

// Puts every backed-up file back where it was, removes a table file the backup says was not
// there, and removes the temporaries, through env. Stops at the first failure (the backup stays
// as it is).
Status restoreOriginals(platform::Env& env, const RepairManifest& manifest);

// Host path of AppPath + "\DiagnosticInfo\Backup"; empty when AppPath is not set.
std::filesystem::path backupRoot(const fileaccess::Installation& installation);

}  // namespace veldiag::tablestore
