// The file operations of a repair on host paths, each made durable before it returns (data
// flushed, then the folder entry), so that the order in which the repair writes is the order in
// which a power loss can find them. They stand on platform/file.h. Every operation also counts
// itself as a durable step (platform/fault_injection.h): a test can ask that the process be
// killed right after the Nth one, to prove that a repair stopped at any point can be recovered
// (see table_repair_crash_test.cpp), or that the Nth one fail.
#pragma once

#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string_view>

#include "base/status.h"

namespace veldiag::tablestore {

// Writes the pieces, one after the other, as the file's new contents: a temporary file beside
// it, fsync, rename over the target, fsync of the folder.
Status durableWrite(const std::filesystem::path& target,
                    std::initializer_list<std::string_view> pieces);

// Writes the file's new contents the same way, as produce hands them to the sink, gathered in a
// buffer (many small pieces cost no more than one large one).
using PieceSink = std::function<Status(std::string_view)>;
Status durableWriteStream(const std::filesystem::path& target,
                          const std::function<Status(const PieceSink&)>& produce);

// Copies from into to the same way (large buffers, no whole-file read).
Status durableCopy(const std::filesystem::path& from, const std::filesystem::path& to);

// Moves a file to another folder by renaming it, then syncs both folders. kUnsupported when
// the two lie on different file systems (nothing changed; copy instead).
Status durableMove(const std::filesystem::path& from, const std::filesystem::path& to);

// Removes the file when it exists (a missing file is success) and syncs its folder.
Status durableRemove(const std::filesystem::path& target);

// Flushes a file written by someone else (the engine) to disk.
Status syncFile(const std::filesystem::path& target);

// Makes the folder and its parents.
Status makeFolders(const std::filesystem::path& folder);

}  // namespace veldiag::tablestore
