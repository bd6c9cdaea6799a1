/*
 * Implements the guarded open and listing. Each first calls TestFolderAccess on the path and
 * ignores its result, then goes to the state's Env. SafeOpen maps the product's file modes to host
 * open modes. SafeDir wraps the listing in a DirListing that hands out names one at a time.
 */
#include "fileaccess/safe_access.h"

#include "fileaccess/folder_access.h"
#include "platform/env.h"

namespace veldiag::fileaccess {

Result<platform::HostFile> SafeOpen(AccessState& state, std::string_view path, FileMode mode) {
  (void)TestFolderAccess(state, path, true);  // the open goes ahead whatever the test found
  platform::OpenMode hostMode;
  switch (mode) {
    case FileMode::kInput:
      hostMode = platform::OpenMode::kRead;
      break;
    case FileMode::kOutput:
      hostMode = platform::OpenMode::kReplace;
      break;
    case FileMode::kBinary:
      hostMode = platform::OpenMode::kReadWrite;
      break;
    case FileMode::kAppend:
    case FileMode::kAppendShared:
      hostMode = platform::OpenMode::kAppend;
      break;
    default:
      // A value outside the enum, such as FileMode(7), ends here before any host call.
      return Status::invalidArgument("unknown file mode " + std::to_string(int(mode)));
  }
  return state.env->openFile(path, hostMode);
}

DirListing::DirListing(std::vector<platform::FolderEntry> entries, Status status)
    : m_entries(std::move(entries)), m_status(std::move(status)) {}

std::string DirListing::first() {
  // Resetting the cursor lets first() restart a listing already read.
  m_next = 0;
  return next();
}

std::string DirListing::next() {
  // Past the end it keeps returning "" without moving.
  if (m_next >= m_entries.size()) return "";
  return m_entries[m_next++].name;
}

DirListing SafeDir(AccessState& state, std::string_view pattern, uint32_t attributeMask) {
  (void)TestFolderAccess(state, pattern, true);  // the listing goes ahead whatever the test found
  auto entries = platform::listFolder(*state.env, pattern, attributeMask);
  // A failed listing keeps its status and has no entries, so first() gives "".
  if (!entries) return DirListing({}, entries.status());
  return DirListing(std::move(entries.value()), Status::ok());
}

}  // namespace veldiag::fileaccess
