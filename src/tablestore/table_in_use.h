// Whether another program has a table's files open, asked before the repair or a fix replaces
// or removes them: a program still working on a file that is no longer the table would lose
// every later write, even when the table is too damaged for that program to read. The signs
// (a flock, the byte-range locks of shared access, a process holding a file open) are
// dbf/file_holders.h's; here the table is named by its path as the product builds it.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/env.h"
#include "platform/folder_lock.h"

namespace veldiag::tablestore {

// "" when no other program shows on the .dbf at dbf or the .cdx and .fpt beside it (the same
// name in any letter case); else the reason, naming the holders the host tells of ("in use by
// another program: pid 4242 (python3) has exams.dbf open"). The files are asked through env.
std::string tableInUseBy(platform::Env& env, const std::filesystem::path& dbf);

// The same for a table named by Windows path text; "" when the path does not resolve.
std::string TableInUseReason(platform::Env& env, std::string_view windowsPath);

// The lock on the folder of the table at this Windows path (platform/folder_lock.h), held by
// every run of this program while it recovers, rebuilds, replaces or removes a table's files, so
// that two checks of one installation never work on one table at once nor see each other's
// repair half done. Waits while another process holds it; kBusy after kTableFolderWait. An
// unheld lock when the path does not resolve or the folder cannot be opened or locked. The path
// is resolved, and the lock taken, through env.
inline constexpr std::chrono::minutes kTableFolderWait{5};
Result<platform::FolderLock> lockTableFolder(platform::Env& env, std::string_view windowsPath);

}  // namespace veldiag::tablestore
