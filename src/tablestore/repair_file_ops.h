// The file operations of a repair on host paths, each made durable before it returns (data
// flushed, then the folder entry), so that the order in which the repair writes is the order in
// which a power loss can find them. They reach the files through the Env they are given
// (platform/env.h); every sync, rename and remove they make there is a durable step that a
// fault-injecting Env (platform/fault_env.h) counts, so a test can ask that the process be
// killed right after the Nth one, to prove that a repair stopped at any point can be recovered
// (see table_repair_crash_test.cpp), or that the Nth one fail.
#pragma once

#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string_view>

#include "base/status.h"
#include "platform/env.h"

namespace veldiag::tablestore {

// Writes the pieces, one after the other, as the file's new contents: a temporary file beside
// it, fsync, rename over the target, fsync of the folder.
Status durableWrite(platform::Env& env, const std::filesystem::path& target,
                    std::initializer_list<std::string_view> pieces);

// Writes the file's new contents the same way, as produce hands them to the sink, gathered in a
// buffer (many small pieces cost no more than one large one).
using PieceSink = std::function<Status(std::string_view)>;
Status durableWriteStream(platform::Env& env, const std::filesystem::path& target,
                          const std::function<Status(const PieceSink&)>& produce);

// Copies from into to the same way (large buffers, no whole-file read).
Status durableCopy(platform::Env& env, const std::filesystem::path& from,
                   const std::filesystem::path& to);

// Moves a file to another folder by renaming it, then syncs both folders. kUnsupported when
// the two lie on different file systems (nothing changed; copy instead).
Status durableMove(platform::Env& env, const std::filesystem::path& from,
                   const std::filesystem::path& to);

// Removes the file when it exists (a missing file is success) and syncs its folder.
Status durableRemove(platform::Env& env, const std::filesystem::path& target);

// Flushes a file written by someone else (the engine) to disk.
Status syncFile(platform::Env& env, const std::filesystem::path& target);

// Makes the folder and its parents.
Status makeFolders(platform::Env& env, const std::filesystem::path& folder);

// Every name in or below folder (its path and what it is), parents before what they hold; links
// to folders are named but not followed, and a folder that cannot be listed is passed over.
void forEachBelow(
    platform::Env& env, const std::filesystem::path& folder,
    const std::function<void(const std::filesystem::path&, const platform::HostEntry&)>& visit);

}  // namespace veldiag::tablestore
