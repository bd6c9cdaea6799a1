// The Linux build's file primitives: POSIX calls behind posix_env.h, and nothing else may call
// them (everything else reaches files through an Env, so that a fault-injecting Env sees every
// operation). The contracts are those of env.h's primitives of the same names.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "base/result.h"
#include "platform/file.h"

namespace veldiag::platform::posix {

// Opens path. permissions apply to a file this call creates (less the umask). Errors from the
// system as Status::fromErrno (kNotFound, kAccessDenied for EACCES/EPERM/EROFS, else kIoError);
// kInvalidArgument when kRead or kReadWrite finds something other than a regular file (a named
// pipe is refused at once, never waited on).
Result<File> openFile(const std::filesystem::path& path, FileMode mode,
                      unsigned permissions = 0666);
// Creates a uniquely named file beside path ("<name>.tmpXXXXXX", mode 0600), read and written;
// its name goes to *tempPath.
Result<File> createTemporaryBeside(const std::filesystem::path& path,
                                   std::filesystem::path* tempPath);
// A file without a name in folder (removed at once), gone when the File closes.
Result<File> createAnonymous(const std::filesystem::path& folder);
// Opens root/relative for reading, one name at a time from root with O_NOFOLLOW, so no link below
// root is followed (kAccessDenied "... is a link, not followed"); kInvalidArgument for anything
// but a regular file.
Result<File> openRegularBelow(const std::filesystem::path& root,
                              const std::filesystem::path& relative);
// statvfs's blocks available to this process, in bytes.
Result<uint64_t> freeSpace(const std::filesystem::path& path);

// Renames from to to (replacing to). kUnsupported (nothing changed) when they lie on different
// file systems.
Status renameFile(const std::filesystem::path& from, const std::filesystem::path& to);
// Removes a file; kNotFound when there is none.
Status removeFile(const std::filesystem::path& path);
// Makes the folder and its parents (an existing folder is success).
Status createFolders(const std::filesystem::path& folder);
// Flushes a folder's entries to the disk. A file system that refuses to sync folders (EINVAL)
// counts as done.
Status syncFolder(const std::filesystem::path& folder);
// Flushes a whole file system (the one holding folder) to the disk.
Status syncFileSystem(const std::filesystem::path& folder);
// Makes a new folder with a unique name ("<prefix>XXXXXX") in parent; its path.
Result<std::filesystem::path> createUniqueFolder(const std::filesystem::path& parent,
                                                 std::string_view prefix);
// Whether this process may create files in folder.
bool isWritableFolder(const std::filesystem::path& folder);
// Whether something (a file, a folder, a link: not followed) has that name.
Result<bool> pathExists(const std::filesystem::path& path);
// The permission bits of a path, and setting them.
Result<unsigned> pathPermissions(const std::filesystem::path& path);
Status setPathPermissions(const std::filesystem::path& path, unsigned permissions);
// The bits a file created now with permissions would get (permissions less the umask).
unsigned creationPermissions(unsigned permissions);

// nullopt when path does not exist or cannot be asked.
std::optional<FileIdentity> fileIdentity(const std::filesystem::path& path);

}  // namespace veldiag::platform::posix
