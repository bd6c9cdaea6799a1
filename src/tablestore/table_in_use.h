// Whether another program has a table open: programs that share a table mark it open with a
// shared byte-range lock beyond the data and take the whole-table lock for exclusive use
// (../shared/formats.md §5). A repair replaces the table's files, so it must not run under
// another program's feet, even when the table is too damaged for that program to read.
#pragma once

#include <filesystem>

namespace veldiag::tablestore {

// True when another open file holds the open marker or the whole-table lock of the .dbf. A file
// that cannot be opened to ask counts as not in use (the repair then fails on it by itself).
bool heldByAnotherProgram(const std::filesystem::path& dbf);

}  // namespace veldiag::tablestore
