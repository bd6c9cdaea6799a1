// The Windows build's file primitives: Win32 calls behind win32_env.h, and nothing else may call
// them (everything else reaches files through an Env, so that a fault-injecting Env sees every
// operation). The contracts are those of env.h's primitives of the same names; where Windows
// differs, it is said here.
//
// Files are opened shared for reading, writing and deleting (FILE_SHARE_READ | FILE_SHARE_WRITE |
// FILE_SHARE_DELETE), as the product opens its tables, so another program may read, write, rename
// or delete a file while it is open here, as on Linux.
//
// Byte-range locks (file.h) behave as the Linux build's open-file-description locks do: per open,
// not stacked (locking a range twice holds it once), converted in place between shared and
// exclusive, and split by unlocking part of a range. Windows locks stack, never convert and only
// come off whole, so each open keeps the ranges it holds and turns every request into Windows
// locks and unlocks over disjoint ranges. The offsets are the caller's own, so the product, which
// takes its locks with LockFileEx at the same offsets, and this program see each other's locks.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "base/result.h"
#include "platform/file.h"

namespace veldiag::platform::win32 {

// Where File::flock's lock falls: Windows has no whole-file lock of its own kind, so the mark by
// which an engine shows it has a file open is a byte-range lock on this one byte. 2^62 lies past
// any data a table can hold and far above every offset FoxPro-family engines lock (all below
// 2^32, our open marker at 2^31 included), so it never meets a record, header or table lock; and
// it stays below 2^63, which file servers and Wine, mapping Windows locks onto POSIX ones with a
// signed 64-bit offset, can still express.
inline constexpr uint64_t kFlockOffset = uint64_t(1) << 62;

// Opens path. A file this call creates is read-only when permissions give no write bit (the only
// permission a Windows file has of its own). kInvalidArgument when kRead or kReadWrite finds a
// folder, a device or a pipe.
Result<File> openFile(const std::filesystem::path& path, FileMode mode,
                      unsigned permissions = 0666);
// "<path>.tmpXXXXXX", made new (never an existing name), read and written.
Result<File> createTemporaryBeside(const std::filesystem::path& path,
                                   std::filesystem::path* tempPath);
// A hidden temporary file in folder opened with FILE_FLAG_DELETE_ON_CLOSE: Windows removes it when
// the File closes (or this process ends), but its name stays in the folder until then.
Result<File> createAnonymous(const std::filesystem::path& folder);
// Opens root/relative for reading, one name at a time, each opened as itself
// (FILE_FLAG_OPEN_REPARSE_POINT): a symbolic link or junction is refused with kAccessDenied
// "<path> is a link, not followed". Each folder on the way stays open without FILE_SHARE_DELETE
// until the file is open, so none of them can be renamed or replaced meanwhile.
Result<File> openRegularBelow(const std::filesystem::path& root,
                              const std::filesystem::path& relative);

// Whether a name with these attributes and reparse tag is a link: a reparse point whose tag names
// another path (a symbolic link, a junction). Other reparse points (deduplicated or cloud files)
// hold their own data and are files and folders like any other.
bool isLink(unsigned long attributes, unsigned long reparseTag);

// Six random letters and digits, for unique names.
std::wstring uniqueSuffix();

}  // namespace veldiag::platform::win32
