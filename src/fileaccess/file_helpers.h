// File and folder helpers shared by the report, repair and upload code. They take Windows path
// text, never show anything, and ignore their own errors where the product's helpers did
// (DeleteFile, CopyFileReplacing, CopyMatchingFiles, CreateFolder's steps); the Status they return
// is there for callers that want to know. They reach the machine through the run's Env, given
// first (or through the AccessState's).
#pragma once

#include <string>
#include <string_view>

#include "base/status.h"
#include "fileaccess/access_state.h"
#include "platform/env.h"

namespace veldiag::fileaccess {

// FileExists of path without one trailing "/" and then one trailing "\".
bool FolderExists(platform::Env& env, std::string_view path);

// Makes the folder; when its parent is missing, makes the parents first (scanning back for the
// last "\" at position 3 or later). True unless the path names no folder that could be made
// (for example "Q:" on a drive that does not exist); an existing folder gives true.
bool CreateFolder(platform::Env& env, std::string_view path);

// The temporary folder as Windows text ending in "\".
std::string GetTempFolder(platform::Env& env);

// Clears the file's read-only, hidden and system attributes, then deletes it. Errors are ignored;
// the Status says what happened.
Status DeleteFile(platform::Env& env, std::string_view path);

// Whether a written file must reach the device before the call returns; a scratch file (a work
// file that is thrown away later) need not.
enum class Durability { kDurable, kScratch };

// DeleteFile(destination) when it exists, then copies source to destination (the copy is written
// in full before it takes the destination's name).
Status CopyFileReplacing(platform::Env& env, std::string_view source, std::string_view destination,
                         Durability durability = Durability::kDurable);

// Copies every normal file matching pattern ("C:\x\*.txt") into destinationFolder, replacing what
// is there. "." and ".." are skipped.
Status CopyMatchingFiles(platform::Env& env, std::string_view pattern,
                         std::string_view destinationFolder,
                         Durability durability = Durability::kDurable);

// Replaces path with text and CR LF, through SafeOpen (the folder test runs first).
Status WriteTextFile(AccessState& state, std::string_view path, std::string_view text,
                     Durability durability = Durability::kDurable);

}  // namespace veldiag::fileaccess
