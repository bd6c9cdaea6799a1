// The record a repair keeps beside its backup: which table was repaired and why, where each of
// its files was and where its copy is, which temporary files the repair makes, and how far the
// repair got. It is a small JSON file rewritten durably at every change of state, so that after a
// crash the next run can tell whether to put the originals back (the rebuild had not finished) or
// only to clear the temporaries (it had). A repair that ends either way leaves it as a record.
//
// The file names the installation folder relative to its own folder ("installation":
// "../../../../..") and every path below the installation relative to that, so that the
// installation alone finds its manifests and they still hold when it is reached at another place
// (a share mounted elsewhere, a copied folder). Paths outside the installation, and every path
// of a manifest written before the file had "installation", are absolute host paths and are read
// as they are.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/env.h"

namespace veldiag::tablestore {

enum class RepairState {
  kStarted,   // the backup is being written; the table is untouched
  kBackedUp,  // every original is safely copied; the table may now be changed
  kRebuilt,   // the rebuilt table is complete and on disk; only temporaries are left
  kRestored,  // the repair failed or was interrupted; the originals are back
  kDone,      // the repair finished; the backup is kept
};

const char* repairStateName(RepairState state);
// True while a run that stopped in this state left work for the recovery.
bool isUnfinished(RepairState state);

struct BackedUpFile {
  std::filesystem::path original;  // host path of the table file
  std::filesystem::path backup;    // host path of its copy (empty when it did not exist)
  bool existed = false;            // false: the repair must not leave a file at original
  uint64_t size = 0;
};

struct RepairManifest {
  std::string table;                // the path text the repair was given (lower case)
  std::filesystem::path hostTable;  // host path of the .dbf
  std::string reason;               // why the table was repaired
  std::string backupFolder;         // Windows path text of the backup folder
  std::string stamp;                // when the repair started, "yyyy-mm-dd hh:mm:ss"
  RepairState state = RepairState::kStarted;
  std::vector<BackedUpFile> files;
  std::vector<std::filesystem::path> temporaries;  // host paths of the "_fix" files
  std::string outcome;                             // what happened, filled as the repair ends
  // Host folder of the installation, which the paths above are written relative to; as read,
  // the folder the file names from where it lies (empty for an older manifest).
  std::filesystem::path installFolder;
};

// Writes the manifest durably (temporary file, fsync, rename) through env.
Status writeManifest(platform::Env& env, const std::filesystem::path& path,
                     const RepairManifest& manifest);
// kNotFound, or kCorruption for a file that is not a manifest.
Result<RepairManifest> readManifest(platform::Env& env, const std::filesystem::path& path);
// Every manifest below root (files named "*.repair.json"), sorted.
std::vector<std::filesystem::path> findManifests(platform::Env& env,
                                                 const std::filesystem::path& root);

}  // namespace veldiag::tablestore
