// Who else has a table's files open: asked before anything replaces, truncates or removes them
// (pack, reindex, the repair, the removal of an obsolete table), so that no program goes on
// working on a file that is no longer the table. Three signs, any one of which is enough:
//  - a BSD flock: independent engines mark a shared open with a flock read lock on the whole
//    file, which byte-range locks never meet;
//  - the byte-range locks of shared access (lock_layout.h: our open marker, the whole-table lock);
//  - a process that holds the file open (/proc/PID/fd), for programs that lock nothing at all;
//    this also finds programs run under Wine.
// This process is never counted by the process scan; its own handles' flocks are the caller's to
// judge (a Table converts its own shared flock to an exclusive one). The scan costs a walk of
// /proc, so callers run it once per operation, just before they change files. Every question is
// asked through the Env the caller passes (the engine's).
// Rules: src/dbf/formats.md, "Locking".
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/env.h"

namespace veldiag::dbf {

// pid, program (/proc/PID/comm, else the first word of its command line; "" if hidden) and the
// name (without folder) of the file it holds open.
using FileHolder = platform::ProcessHoldingFile;

// Processes other than this one that have any of files open, in the order /proc lists them,
// each (process, file) once. Files that do not exist are skipped; a host without /proc, or
// processes whose descriptors this account may not read, give nothing.
std::vector<FileHolder> processesHolding(platform::Env& env,
                                         const std::vector<std::filesystem::path>& files);

// Whether some open of path other than a new one holds a flock on it (tried with an exclusive
// flock from a fresh descriptor, released at once). Counts this process's own flocks too. A file
// that does not exist or cannot be opened counts as not held.
bool flockHeldOnFile(platform::Env& env, const std::filesystem::path& path);

// Whether another open of the .dbf at path holds our open marker or the whole-table lock (in
// either layout).
bool rangeLockHeldOnTable(platform::Env& env, const std::filesystem::path& dbf);

// The reason text: "in use by another program: pid 4242 (python3) has exams.dbf open" (every
// holder found), or, when only a lock told, "in use by another program (it holds a lock on
// exams.dbf)".
std::string inUseReason(const std::vector<FileHolder>& holders, const std::string& lockedFile);

// Every sign for files that this process does not hold open itself: "" when none shows, else
// inUseReason(...). dbf is the table whose byte-range locks are asked; files are every file the
// operation would change (the .dbf, its .cdx and .fpt).
std::string otherProgramUsing(platform::Env& env, const std::filesystem::path& dbf,
                              const std::vector<std::filesystem::path>& files);

}  // namespace veldiag::dbf
