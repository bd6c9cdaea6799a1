// The small path routines the start-up and the checks build on. They work on Windows path text as
// the rest of the system writes it, and only FileExists, FolderOf (for the current folder) and
// ListFilesByExtension look at the host, through the run's Env.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fileaccess/access_state.h"
#include "platform/env.h"

namespace veldiag::fileaccess {

// True when the last-modified time of the file or folder can be read; every error (bad path text,
// unmapped drive, missing file) counts as false.
bool FileExists(platform::Env& env, std::string_view path);

// The folder part of path, upper case, ending in "\": the text up to its last "\"; for "X:name"
// the current folder of drive X (or the process's current folder when the drive has none); for a
// bare name the process's current folder.
std::string FolderOf(platform::Env& env, std::string_view path);

// The text after the last "\" (all of it when there is none); without keepExtension also cut at
// its last ".".
std::string FileNameOf(std::string_view path, bool keepExtension);

// The text after the last "." (all of it when there is none).
std::string ExtensionOf(std::string_view path);

// 1-based position of the first entry equal to text (exact comparison), or -1.
int IndexInCollection(const std::vector<std::string>& list, std::string_view text);

// Full paths folder + "\" + name of the entries SafeDir lists for folder + "\*.*" with the
// attribute mask, in listing order, whose extension (upper-cased) is one of the ";"-separated
// extensionList items (upper-cased); an empty list accepts every name.
std::vector<std::string> ListFilesByExtension(AccessState& state, std::string_view folder,
                                              uint32_t attributeMask,
                                              std::string_view extensionList);

}  // namespace veldiag::fileaccess
