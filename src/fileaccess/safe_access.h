// The program's guarded file open and folder listing: before touching a file or listing a folder
// inside the installation they run the folder permission test once for its folder (its result
// does not stop them). Both go through the run's Env (the AccessState's). In place of the product's
// file numbers and its listing state, SafeOpen hands back an owning open file and SafeDir a listing
// object.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "fileaccess/access_state.h"
#include "platform/folder_listing.h"
#include "platform/host_file.h"

namespace veldiag::fileaccess {

// The open modes of the product's file statements.
enum class FileMode {
  kInput = 0,         // read an existing file
  kOutput = 1,        // write a new file or replace an existing one (in full, on close)
  kBinary = 2,        // read and write in place, created when missing
  kAppend = 3,        // add to the end, created when missing
  kAppendShared = 4,  // the same on this host, where files are never locked against others
};

// Runs TestFolderAccess(path, true), then opens the file. A failed open (missing file, read-only
// file for a writing mode, bad path text, a mode outside the list) comes back as the Status.
Result<platform::HostFile> SafeOpen(AccessState& state, std::string_view path, FileMode mode);

// A finished folder listing read name by name, as the product continued its listings.
class DirListing {
 public:
  DirListing() = default;
  DirListing(std::vector<platform::FolderEntry> entries, Status status);

  // The first name, "" when nothing matched; later names come from next(), "" after the last.
  std::string first();
  std::string next();

  const std::vector<platform::FolderEntry>& entries() const { return m_entries; }
  // Why the listing is empty when the folder could not be listed (kNotFound, ...).
  const Status& status() const { return m_status; }

 private:
  std::vector<platform::FolderEntry> m_entries;
  Status m_status;
  size_t m_next = 0;
};

// Runs TestFolderAccess(pattern, true), then lists pattern with the attribute mask (see
// platform/folder_listing.h for the mask, the order and "." and "..").
DirListing SafeDir(AccessState& state, std::string_view pattern, uint32_t attributeMask);

}  // namespace veldiag::fileaccess
