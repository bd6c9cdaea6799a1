// The walk of a database folder: the table files in it and in every folder below it, each real
// folder visited once. A folder is known by its identity on the host (device and inode), not by
// its name, so a symbolic link back up the tree ("loop -> ..") or a second name for a course
// folder (a link beside it; on Windows a junction does the same) is not walked again: the walk
// names it among the folders it skipped, with the name it walked that folder under. A table file
// reached under two names (a link to another table, a hard link) is listed once, under the first
// name, and its other name is skipped the same way: a check looks at each table once and a
// repair fixes it once.
//
// The order is the listing order the product walks in (see platform/folder_listing.h): a
// folder's own files, then each subfolder depth first, so the first name in that order is the
// one a folder or table is walked under.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fileaccess/access_state.h"

namespace veldiag::diagnosis {

// A folder or table file the walk did not follow: path is the Windows path text of the name it
// met (the link), sameAs the name it walked that folder or file under, or the folder above the
// walked folder that the link leads back to. Neither ends in "\".
struct SkippedFolder {
  std::string path;
  std::string sameAs;
};

struct FolderWalk {
  std::vector<std::string> tables;     // full paths, in walking order
  std::vector<SkippedFolder> skipped;  // in the order the walk met them
};

// Table files below folder (which ends in "\"): the folder's own files in listing order, then
// each subfolder depth-first. Hidden and system files and folders are not walked. The extension
// list is ";"-separated ("DBF"); empty accepts every name. With readOnly the folders are listed
// without the folder permission test (which writes a file). The folders are reached through the
// access state's Env.
FolderWalk walkFolder(fileaccess::AccessState& access, std::string_view folder,
                      uint32_t attributeMask, std::string_view extensionList,
                      bool readOnly = false);

}  // namespace veldiag::diagnosis
