// See win32_env.h.
#include "platform/win32/win32_env.h"

#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>
#include <sddl.h>
#include <shlobj.h>

#include <algorithm>
#include <ctime>
#include <thread>

#include "platform/dos_attributes.h"
#include "platform/folder_listing.h"
#include "platform/shelllink/shell_link.h"
#include "platform/win32/win32_files.h"
#include "platform/win32/win32_handle.h"
#include "platform/win32/win32_host.h"
#include "platform/win32/win32_text.h"

namespace veldiag::platform {

namespace {

namespace fs = std::filesystem;
using win32::callPath;
using win32::lastError;
using win32::pathText;
using win32::statusOf;
using win32::UniqueHandle;

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// The attributes the DOS bits of dos_attributes.h stand for.
constexpr DWORD kDosBits = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                           FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_ARCHIVE;
// The DOS bits setting "normal" clears and adding may add.
constexpr DWORD kChangeableBits = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                  FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;
// What SetFileAttributesW accepts.
constexpr DWORD kSettableBits = kChangeableBits | FILE_ATTRIBUTE_NORMAL | FILE_ATTRIBUTE_TEMPORARY |
                                FILE_ATTRIBUTE_OFFLINE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
// FileRenameInfoEx (Windows 10 1809), which the headers name only when built for that version.
constexpr auto kFileRenameInfoEx = FILE_INFO_BY_HANDLE_CLASS(22);
// FILETIME counts 100 ns from 1601; the Unix epoch lies this many of them later.
constexpr int64_t kUnixEpochInFileTime = 116444736000000000LL;

std::chrono::system_clock::time_point timeOf(const FILETIME& time) {
  const int64_t ticks = (int64_t(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::duration<int64_t, std::ratio<1, 10000000>>(ticks - kUnixEpochInFileTime)));
}

FILETIME fileTimeOf(std::chrono::system_clock::time_point when) {
  const int64_t ticks =
      std::chrono::duration_cast<std::chrono::duration<int64_t, std::ratio<1, 10000000>>>(
          when.time_since_epoch())
          .count() +
      kUnixEpochInFileTime;
  FILETIME time;
  time.dwLowDateTime = DWORD(uint64_t(ticks));
  time.dwHighDateTime = DWORD(uint64_t(ticks) >> 32);
  return time;
}

FileIdentity identityOf(const BY_HANDLE_FILE_INFORMATION& info) {
  return FileIdentity{info.dwVolumeSerialNumber,
                      (uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

// What the name leads to, links followed: a handle that may only read attributes, which no other
// program's sharing mode keeps out.
Result<BY_HANDLE_FILE_INFORMATION> followedInfo(const fs::path& path, std::string_view what) {
  UniqueHandle handle(CreateFileW(callPath(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!handle.isValid()) return lastError(what);
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle.get(), &info)) return lastError(what);
  return info;
}

// A name as itself (links not followed): its attributes and reparse tag.
struct Entry {
  DWORD attributes = 0;
  DWORD tag = 0;
};

Result<Entry> entryOf(const fs::path& path, std::string_view what) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(callPath(path).c_str(), GetFileExInfoStandard, &data)) {
    return lastError(what);
  }
  Entry entry{data.dwFileAttributes, 0};
  if ((entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    // The tag comes with a search for the name itself.
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileExW(callPath(path).c_str(), FindExInfoBasic, &found,
                                     FindExSearchNameMatch, nullptr, 0);
    if (search != INVALID_HANDLE_VALUE) {
      entry.tag = found.dwReserved0;
      FindClose(search);
    } else {
      entry.tag = IO_REPARSE_TAG_SYMLINK;  // unknown: taken for a link
    }
  }
  return entry;
}

// The path whose attributes a name stands for: its target when it is a link.
fs::path followed(const fs::path& path, Env& env) {
  const DWORD attributes = GetFileAttributesW(callPath(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    return path;
  }
  auto real = env.canonicalPath(path);
  return real ? *real : path;
}

// One entry of a folder as FindFirstFileExW and FindNextFileW give it.
struct Found {
  std::wstring name;
  DWORD attributes = 0;
  DWORD tag = 0;
  uint64_t length = 0;
};

// The names in folder ("." and ".." left out).
Result<std::vector<Found>> search(const fs::path& folder, std::string_view what) {
  std::wstring pattern = callPath(folder);
  if (!pattern.empty() && pattern.back() != L'\\') pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW data{};
  HANDLE handle = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                   nullptr, FIND_FIRST_EX_LARGE_FETCH);
  std::vector<Found> found;
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    // An empty drive root has not even "." and "..".
    if (error == ERROR_FILE_NOT_FOUND) {
      const DWORD attributes = GetFileAttributesW(callPath(folder).c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return found;
      }
    }
    return statusOf(error, what);
  }
  for (;;) {
    std::wstring_view name = data.cFileName;
    if (name != L"." && name != L"..") {
      Found entry;
      entry.name = name;
      entry.attributes = data.dwFileAttributes;
      const bool reparse = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
      entry.tag = reparse ? data.dwReserved0 : 0;
      entry.length = (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
      found.push_back(std::move(entry));
    }
    if (!FindNextFileW(handle, &data)) break;
  }
  const DWORD error = GetLastError();
  FindClose(handle);
  if (error != ERROR_NO_MORE_FILES) return statusOf(error, what);
  return found;
}

// Clears the read-only attribute that keeps DeleteFileW from a file, then deletes it.
Status deleteFile(const fs::path& path, DWORD attributes) {
  const std::wstring text = callPath(path);
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    (void)SetFileAttributesW(text.c_str(), (attributes & kSettableBits & ~FILE_ATTRIBUTE_READONLY) |
                                               FILE_ATTRIBUTE_NORMAL);
  }
  if (!DeleteFileW(text.c_str())) return lastError("remove " + pathText(path));
  return Status::ok();
}

// Removes what folder holds and then folder itself; links are removed, never followed.
Status removeBelow(const fs::path& folder) {
  auto entries = search(folder, "list " + pathText(folder));
  if (!entries) return entries.status();
  for (const Found& entry : *entries) {
    const fs::path path = folder / entry.name;
    Status removed;
    if (win32::isLink(entry.attributes, entry.tag)) {
      const std::wstring text = callPath(path);
      const bool gone = (entry.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                            ? RemoveDirectoryW(text.c_str())
                            : DeleteFileW(text.c_str());
      if (!gone) removed = lastError("remove " + pathText(path));
    } else if ((entry.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      removed = removeBelow(path);
    } else {
      removed = deleteFile(path, entry.attributes);
    }
    if (!removed && removed.code() != StatusCode::kNotFound) return removed;
  }
  // A file another program still had open goes only when it closes it, and keeps the folder
  // from being removed until then: a scanner or indexer lets go within moments.
  for (int attempt = 0;; ++attempt) {
    if (RemoveDirectoryW(callPath(folder).c_str())) return Status::ok();
    const DWORD error = GetLastError();
    if (error != ERROR_DIR_NOT_EMPTY || attempt == 10) {
      return statusOf(error, "remove " + pathText(folder));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10 << std::min(attempt, 4)));
  }
}

// The NT form of a full path, which rename information takes: \??\C:\x, \??\UNC\server\share\x.
std::wstring ntPathOf(const std::wstring& full) {
  if (full.rfind(L"\\\\?\\", 0) == 0) return L"\\??\\" + full.substr(4);
  if (full.rfind(L"\\\\", 0) == 0) return L"\\??\\UNC\\" + full.substr(2);
  return L"\\??\\" + full;
}

std::wstring knownFolder(int csidl) {
  // Only the folder numbers; the flag bits above them (create, no verify) are not asked for.
  if (csidl < 0 || csidl > 0xFF) return {};
  wchar_t folder[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, folder))) return {};
  return folder;
}

// Windows text of a folder without its final separator (a drive's root keeps it).
std::string folderText(std::wstring text) {
  text = win32::withoutPrefix(text);
  while (text.size() > 3 && text.back() == L'\\') text.pop_back();
  return win32::utf8Of(std::wstring_view(text));
}

std::wstring temporaryFolder() {
  wchar_t folder[MAX_PATH + 1] = {};
  const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
  if (length == 0 || length > MAX_PATH) return {};
  // GetTempPathW may give the short 8.3 form of a name; the product shows and compares the long.
  std::wstring text(folder, length);
  std::wstring full(32768, L'\0');
  const DWORD longLength = GetLongPathNameW(text.c_str(), full.data(), DWORD(full.size()));
  if (longLength > 0 && longLength < full.size()) text.assign(full.data(), longLength);
  if (!text.empty() && text.back() != L'\\') text += L'\\';
  return text;
}

bool driveExists(char letter) {
  return letter >= 'A' && letter <= 'Z' && (GetLogicalDrives() & (1u << (letter - 'A'))) != 0;
}

// The SIDs a folder this user made belongs to: the user's own, and the owner the token gives new
// objects (the Administrators group for an elevated administrator).
bool isOwnedByCurrentUser(PSID owner) {
  UniqueHandle token;
  {
    HANDLE opened = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &opened)) return false;
    token = UniqueHandle(opened);
  }
  for (TOKEN_INFORMATION_CLASS kind : {TokenUser, TokenOwner}) {
    DWORD size = 0;
    GetTokenInformation(token.get(), kind, nullptr, 0, &size);
    std::vector<BYTE> buffer(size);
    if (size == 0 || !GetTokenInformation(token.get(), kind, buffer.data(), size, &size)) continue;
    PSID sid = kind == TokenUser ? reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid
                                 : reinterpret_cast<TOKEN_OWNER*>(buffer.data())->Owner;
    if (EqualSid(owner, sid)) return true;
  }
  return false;
}

std::string sidText(PSID sid) {
  wchar_t* text = nullptr;
  if (!ConvertSidToStringSidW(sid, &text)) return "an unknown owner";
  std::string result = win32::utf8Of(std::wstring_view(text));
  LocalFree(text);
  return result;
}

// The folder opened as itself, for the private folder's checks: a link and a non-folder refused
// with the Linux build's texts. Held without FILE_SHARE_DELETE, so it cannot be renamed or swapped
// while it is open.
Result<UniqueHandle> openPrivateFolder(const fs::path& folder, DWORD access) {
  UniqueHandle handle(CreateFileW(
      callPath(folder).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!handle.isValid()) return lastError("open folder " + pathText(folder));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle.get(), &info)) {
    return lastError("open folder " + pathText(folder));
  }
  // Any reparse point: what this program writes here must stay in a folder of its own.
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return Status::accessDenied(pathText(folder) + " is a link; it is not followed");
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return Status::accessDenied(pathText(folder) + " is not a folder");
  }
  return handle;
}

std::optional<std::string> environmentValue(const std::string& name) {
  const std::wstring wideName = win32::wideOf(name);
  std::wstring value(256, L'\0');
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    const DWORD length =
        GetEnvironmentVariableW(wideName.c_str(), value.data(), DWORD(value.size()));
    if (length == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    if (length < value.size()) return win32::utf8Of(std::wstring_view(value.data(), length));
    value.resize(length);
  }
}

fs::path moduleFile() {
  std::wstring name(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, name.data(), DWORD(name.size()));
    if (length == 0) return {};
    if (length < name.size()) return fs::path(std::wstring(name.data(), length));
    if (name.size() >= 32768) return {};
    name.resize(name.size() * 2);
  }
}

}  // namespace

Win32Env::Win32Env(Settings settings) : m_settings(std::move(settings)) {}

Result<File> Win32Env::openHostFile(const fs::path& path, FileMode mode, unsigned permissions) {
  return win32::openFile(path, mode, permissions);
}

Result<File> Win32Env::createTemporaryBeside(const fs::path& path, fs::path* tempPath) {
  return win32::createTemporaryBeside(path, tempPath);
}

Result<File> Win32Env::createAnonymous(const fs::path& folder) {
  return win32::createAnonymous(folder);
}

Result<File> Win32Env::openRegularBelow(const fs::path& root, const fs::path& relative) {
  return win32::openRegularBelow(root, relative);
}

Result<uint64_t> Win32Env::freeSpace(const fs::path& path) {
  std::wstring folder = callPath(path);
  const DWORD attributes = GetFileAttributesW(folder.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    folder = callPath(fs::path(folder).parent_path());
  }
  if (!folder.empty() && folder.back() != L'\\') folder += L'\\';
  ULARGE_INTEGER available{};
  if (!GetDiskFreeSpaceExW(folder.c_str(), &available, nullptr, nullptr)) {
    return lastError("free space of " + pathText(path));
  }
  return uint64_t(available.QuadPart);
}

ProductView Win32Env::productView() {
  // On 64-bit Windows a 32-bit program's system folder is SysWOW64; 32-bit Windows has no such
  // folder and answers ERROR_CALL_NOT_IMPLEMENTED.
  wchar_t folder[MAX_PATH + 1] = {};
  UINT length = GetSystemWow64DirectoryW(folder, MAX_PATH + 1);
  if (length > 0 && length <= MAX_PATH) return {folderText(std::wstring(folder, length)), true};
  length = GetSystemDirectoryW(folder, MAX_PATH + 1);
  if (length > 0 && length <= MAX_PATH) return {folderText(std::wstring(folder, length)), false};
  return {"C:\\windows\\system32", false};
}

Status Win32Env::renameFile(const fs::path& from, const fs::path& to) {
  const std::string what = "rename " + pathText(from) + " to " + pathText(to);
  const auto refused = [&](DWORD error) {
    if (error == ERROR_NOT_SAME_DEVICE) {
      return Status::unsupported("move across file systems: " + pathText(to));
    }
    return statusOf(error, what);
  };
  // Replacing a file that some handle still holds open (the engine renames a rebuilt index over
  // the one it has open) is refused by the classic rename. The POSIX rename of NTFS on Windows 10
  // 1809 and later replaces it as Linux does; the name itself is renamed, never what a link
  // points at.
  UniqueHandle source(
      CreateFileW(callPath(from).c_str(), DELETE | SYNCHRONIZE, kShareAll, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  const std::wstring target = ntPathOf(callPath(to));
  std::vector<BYTE> buffer(sizeof(FILE_RENAME_INFO) + target.size() * sizeof(wchar_t));
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  rename->Flags = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS;
  rename->RootDirectory = nullptr;
  rename->FileNameLength = DWORD(target.size() * sizeof(wchar_t));
  std::copy(target.begin(), target.end(), rename->FileName);
  if (source.isValid() &&
      SetFileInformationByHandle(source.get(), kFileRenameInfoEx, rename, DWORD(buffer.size()))) {
    return Status::ok();
  }
  // Systems and file systems without it (older Windows, FAT, many shares, Wine) refuse it; they,
  // and any other refusal, get the classic rename, which returns once the rename is on the disk
  // and tells its own reason.
  source.reset();
  if (MoveFileExW(callPath(from).c_str(), callPath(to).c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return Status::ok();
  }
  return refused(GetLastError());
}

Status Win32Env::removeHostFile(const fs::path& path) {
  const std::wstring text = callPath(path);
  const DWORD attributes = GetFileAttributesW(text.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return lastError("remove " + pathText(path));
  // A link to a folder is removed as a folder, never what it points at.
  const bool folderLink = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
                          (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (!(folderLink ? RemoveDirectoryW(text.c_str()) : DeleteFileW(text.c_str()))) {
    return lastError("remove " + pathText(path));
  }
  return Status::ok();
}

Status Win32Env::createHostFolder(const fs::path& folder) {
  if (CreateDirectoryW(callPath(folder).c_str(), nullptr)) return Status::ok();
  const DWORD error = GetLastError();
  if (error == ERROR_ALREADY_EXISTS) return Status::ioError(pathText(folder) + ": exists already");
  return statusOf(error, pathText(folder));
}

Status Win32Env::createFolders(const fs::path& folder) {
  const fs::path full(win32::withoutPrefix(callPath(folder)));
  const DWORD attributes = GetFileAttributesW(callPath(full).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return Status::ok();
  }
  const fs::path parent = full.parent_path();
  if (parent != full && parent.has_relative_path()) {
    VELDIAG_RETURN_IF_ERROR(createFolders(parent));
  }
  if (CreateDirectoryW(callPath(full).c_str(), nullptr)) return Status::ok();
  const DWORD error = GetLastError();
  // Made meanwhile by someone else: what was wanted.
  const DWORD now = GetFileAttributesW(callPath(full).c_str());
  if (error == ERROR_ALREADY_EXISTS && now != INVALID_FILE_ATTRIBUTES &&
      (now & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return Status::ok();
  }
  return statusOf(error, "create folder " + pathText(folder));
}

Status Win32Env::removeHostFolder(const fs::path& folder) {
  if (!RemoveDirectoryW(callPath(folder).c_str())) return lastError(pathText(folder));
  return Status::ok();
}

Status Win32Env::createSymbolicLink(const fs::path& target, const fs::path& link) {
  const std::wstring linkText = callPath(link);
  if (GetFileAttributesW(linkText.c_str()) != INVALID_FILE_ATTRIBUTES) {
    return statusOf(ERROR_ALREADY_EXISTS, pathText(link));
  }
  fs::path text = target;
  text.make_preferred();
  // Windows makes a link to a folder differently from one to a file; a target that does not
  // exist is taken for a file.
  const fs::path reached = text.is_absolute() ? text : link.parent_path() / text;
  const DWORD targetAttributes = GetFileAttributesW(callPath(reached).c_str());
  DWORD flags = targetAttributes != INVALID_FILE_ATTRIBUTES &&
                        (targetAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                    ? SYMBOLIC_LINK_FLAG_DIRECTORY
                    : 0;
  // Without administrator rights Windows makes links only in developer mode, when asked with
  // this flag; systems before it refuse the flag itself.
  BOOL made = CreateSymbolicLinkW(linkText.c_str(), text.c_str(),
                                  flags | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
  if (!made && GetLastError() == ERROR_INVALID_PARAMETER) {
    made = CreateSymbolicLinkW(linkText.c_str(), text.c_str(), flags);
  }
  if (!made) {
    const DWORD error = GetLastError();
    if (error == ERROR_PRIVILEGE_NOT_HELD || error == ERROR_NOT_SUPPORTED ||
        error == ERROR_INVALID_FUNCTION) {
      return Status::unsupported(pathText(link) + ": " + win32::systemMessage(error));
    }
    return statusOf(error, pathText(link));
  }
  // Some systems (Wine among them) answer success and make nothing.
  const DWORD linkAttributes = GetFileAttributesW(linkText.c_str());
  if (linkAttributes == INVALID_FILE_ATTRIBUTES ||
      (linkAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    return Status::unsupported(pathText(link) + ": the system made no symbolic link");
  }
  return Status::ok();
}

Status Win32Env::removeTree(const fs::path& folder) {
  auto entry = entryOf(folder, "remove " + pathText(folder));
  if (!entry) return entry.status().code() == StatusCode::kNotFound ? Status::ok() : entry.status();
  const std::wstring text = callPath(folder);
  if (win32::isLink(entry->attributes, entry->tag)) {
    const bool gone = (entry->attributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                          ? RemoveDirectoryW(text.c_str())
                          : DeleteFileW(text.c_str());
    return gone ? Status::ok() : lastError("remove " + pathText(folder));
  }
  if ((entry->attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return deleteFile(folder, entry->attributes);
  }
  return removeBelow(folder);
}

Status Win32Env::syncFolder(const fs::path& folder) {
  // Nothing to flush: NTFS writes every change to a folder's entries through its journal, and a
  // rename here (MOVEFILE_WRITE_THROUGH) returns only once it is on the disk; Windows has no call
  // that flushes a folder's entries alone. The folder must still be there, as on Linux.
  const DWORD attributes = GetFileAttributesW(callPath(folder).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return lastError("open folder " + pathText(folder));
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return statusOf(ERROR_DIRECTORY, "open folder " + pathText(folder));
  }
  return Status::ok();
}

Status Win32Env::syncFileSystem(const fs::path& folder) {
  const fs::path where = folder.empty() ? fs::path(L".") : folder;
  const std::wstring text = callPath(where);
  if (GetFileAttributesW(text.c_str()) == INVALID_FILE_ATTRIBUTES) {
    return lastError(pathText(where));
  }
  wchar_t mountPoint[MAX_PATH + 1] = {};
  wchar_t volume[MAX_PATH + 1] = {};
  if (!GetVolumePathNameW(text.c_str(), mountPoint, MAX_PATH + 1) ||
      !GetVolumeNameForVolumeMountPointW(mountPoint, volume, MAX_PATH + 1)) {
    return Status::ok();  // a network share: its server writes it
  }
  std::wstring device = volume;
  if (!device.empty() && device.back() == L'\\') device.pop_back();
  // Flushing a whole volume needs administrator rights; without them each file this program
  // wrote was flushed on its own already, which is what the caller needs.
  UniqueHandle handle(CreateFileW(device.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, 0, nullptr));
  if (!handle.isValid()) return Status::ok();
  if (FlushFileBuffers(handle.get())) return Status::ok();
  const DWORD error = GetLastError();
  // A file system that flushes no volume (Wine's among them) leaves it to the files' own flushes.
  if (error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED ||
      error == ERROR_INVALID_PARAMETER || error == ERROR_ACCESS_DENIED) {
    return Status::ok();
  }
  return statusOf(error, pathText(where) + ": cannot flush to the disk");
}

Result<fs::path> Win32Env::createUniqueFolder(const fs::path& parent, std::string_view prefix) {
  const std::wstring start = win32::wideOf(prefix);
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path candidate = parent / (start + win32::uniqueSuffix());
    if (CreateDirectoryW(callPath(candidate).c_str(), nullptr)) return candidate;
    const DWORD error = GetLastError();
    if (error != ERROR_ALREADY_EXISTS) {
      return statusOf(error, "create folder in " + pathText(parent));
    }
  }
  return statusOf(ERROR_ALREADY_EXISTS, "create folder in " + pathText(parent));
}

bool Win32Env::isWritableFolder(const fs::path& folder) {
  // Asked of the folder's access list for this process's token, as the system would check a
  // file being made there; nothing is written.
  const std::wstring text = callPath(folder);
  const DWORD attributes = GetFileAttributesW(text.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return false;
  }
  wchar_t mountPoint[MAX_PATH + 1] = {};
  DWORD volumeFlags = 0;
  if (GetVolumePathNameW(text.c_str(), mountPoint, MAX_PATH + 1) &&
      GetVolumeInformationW(mountPoint, nullptr, 0, nullptr, nullptr, &volumeFlags, nullptr, 0) &&
      (volumeFlags & FILE_READ_ONLY_VOLUME) != 0) {
    return false;
  }
  constexpr SECURITY_INFORMATION kAsked =
      OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
  DWORD size = 0;
  GetFileSecurityW(text.c_str(), kAsked, nullptr, 0, &size);
  if (size == 0) return false;
  std::vector<BYTE> descriptor(size);
  if (!GetFileSecurityW(text.c_str(), kAsked, descriptor.data(), size, &size)) return false;
  HANDLE opened = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY | TOKEN_DUPLICATE, &opened)) return false;
  UniqueHandle token(opened);
  HANDLE duplicated = nullptr;
  if (!DuplicateToken(token.get(), SecurityImpersonation, &duplicated)) return false;
  UniqueHandle impersonation(duplicated);
  GENERIC_MAPPING mapping{FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE,
                          FILE_ALL_ACCESS};
  DWORD wanted = FILE_ADD_FILE;
  MapGenericMask(&wanted, &mapping);
  PRIVILEGE_SET privileges{};
  DWORD privilegesSize = sizeof privileges;
  DWORD granted = 0;
  BOOL allowed = FALSE;
  if (!AccessCheck(descriptor.data(), impersonation.get(), wanted, &mapping, &privileges,
                   &privilegesSize, &granted, &allowed)) {
    return false;
  }
  return allowed != FALSE;
}

Result<bool> Win32Env::pathExists(const fs::path& path) {
  if (GetFileAttributesW(callPath(path).c_str()) != INVALID_FILE_ATTRIBUTES) return true;
  const DWORD error = GetLastError();
  if (win32::isNotFoundCode(error)) return false;
  return statusOf(error, "stat " + pathText(path));
}

Result<FileFacts> Win32Env::hostFacts(const fs::path& path) {
  auto info = followedInfo(path, pathText(path));
  if (!info) return info.status();
  FileFacts facts;
  facts.attributes = info->dwFileAttributes & kDosBits;
  const bool folder = (info->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  facts.length = folder ? 0 : (uint64_t(info->nFileSizeHigh) << 32) | info->nFileSizeLow;
  facts.modified = timeOf(info->ftLastWriteTime);
  facts.identity = identityOf(*info);
  return facts;
}

Env::PathKind Win32Env::pathKind(const fs::path& path) {
  DWORD attributes = GetFileAttributesW(callPath(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return PathKind::kMissing;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    auto info = followedInfo(path, pathText(path));
    if (!info) return PathKind::kMissing;  // a link whose target is gone
    attributes = info->dwFileAttributes;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return PathKind::kFolder;
  if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) return PathKind::kOther;
  return PathKind::kFile;
}

std::optional<FileIdentity> Win32Env::fileIdentity(const fs::path& path) {
  auto info = followedInfo(path, pathText(path));
  if (!info) return std::nullopt;
  return identityOf(*info);
}

Result<std::vector<HostEntry>> Win32Env::listHostFolder(const fs::path& folder) {
  auto found = search(folder, "list " + pathText(folder));
  if (!found) return found.status();
  std::vector<HostEntry> entries;
  entries.reserve(found->size());
  for (const Found& item : *found) {
    HostEntry entry;
    entry.name = win32::utf8Of(std::wstring_view(item.name));
    entry.kind = win32::isLink(item.attributes, item.tag)            ? HostEntry::Kind::kLink
                 : (item.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? HostEntry::Kind::kFolder
                 : (item.attributes & FILE_ATTRIBUTE_DEVICE) != 0    ? HostEntry::Kind::kOther
                                                                     : HostEntry::Kind::kFile;
    entries.push_back(std::move(entry));
  }
  return entries;
}

Result<fs::path> Win32Env::canonicalPath(const fs::path& path) {
  UniqueHandle handle(CreateFileW(callPath(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!handle.isValid()) return lastError(pathText(path));
  std::wstring final(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetFinalPathNameByHandleW(handle.get(), final.data(), DWORD(final.size()),
                                                   FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) return lastError(pathText(path));
    if (length < final.size()) {
      final.resize(length);
      break;
    }
    final.resize(length);
  }
  return fs::path(win32::withoutPrefix(final));
}

Result<unsigned> Win32Env::pathPermissions(const fs::path& path) {
  // The read-only attribute is the only permission of a file's own; the access lists that govern
  // the rest belong to users and groups, not to owner, group and others.
  auto info = followedInfo(path, "stat " + pathText(path));
  if (!info) return info.status();
  if ((info->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return 0777u;
  return (info->dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0444u : 0666u;
}

Status Win32Env::setPathPermissions(const fs::path& path, unsigned permissions) {
  const fs::path target = followed(path, *this);
  const std::wstring text = callPath(target);
  const DWORD attributes = GetFileAttributesW(text.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return lastError("chmod " + pathText(path));
  // A folder's read-only attribute does not keep anyone from writing in it; it is left alone.
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return Status::ok();
  DWORD wanted = attributes & kSettableBits & ~DWORD(FILE_ATTRIBUTE_READONLY);
  if ((permissions & 0222) == 0) wanted |= FILE_ATTRIBUTE_READONLY;
  if (wanted == (attributes & kSettableBits)) return Status::ok();
  if (!SetFileAttributesW(text.c_str(), wanted != 0 ? wanted : FILE_ATTRIBUTE_NORMAL)) {
    return lastError("chmod " + pathText(path));
  }
  return Status::ok();
}

unsigned Win32Env::creationPermissions(unsigned permissions) {
  // No umask: a new file's access comes from its folder's inherited access list.
  return permissions;
}

Status Win32Env::setModified(const fs::path& path, std::chrono::system_clock::time_point modified) {
  UniqueHandle handle(CreateFileW(callPath(path).c_str(), FILE_WRITE_ATTRIBUTES, kShareAll, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!handle.isValid()) return lastError(pathText(path));
  const FILETIME time = fileTimeOf(modified);
  if (!SetFileTime(handle.get(), nullptr, nullptr, &time)) return lastError(pathText(path));
  return Status::ok();
}

Result<uint32_t> Win32Env::readAttributes(const fs::path& path) {
  auto info = followedInfo(path, pathText(path));
  if (!info) return info.status();
  return uint32_t(info->dwFileAttributes & kDosBits);
}

Status Win32Env::setNormalAttributes(const fs::path& path) {
  const fs::path target = followed(path, *this);
  const std::wstring text = callPath(target);
  const DWORD attributes = GetFileAttributesW(text.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return lastError(pathText(path));
  const DWORD wanted = attributes & kSettableBits & ~kChangeableBits;
  if (!SetFileAttributesW(text.c_str(), wanted != 0 ? wanted : FILE_ATTRIBUTE_NORMAL)) {
    return lastError(pathText(path));
  }
  return Status::ok();
}

Status Win32Env::addAttributes(const fs::path& path, uint32_t bits) {
  const fs::path target = followed(path, *this);
  const std::wstring text = callPath(target);
  const DWORD attributes = GetFileAttributesW(text.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return lastError(pathText(path));
  const DWORD wanted = (attributes & kSettableBits) | (DWORD(bits) & kChangeableBits);
  if (!SetFileAttributesW(text.c_str(), wanted != 0 ? wanted : FILE_ATTRIBUTE_NORMAL)) {
    return lastError(pathText(path));
  }
  return Status::ok();
}

Status Win32Env::preparePrivateFolder(const fs::path& folder) {
  // The folder is made in the temporary folder, which Windows already gives each user for
  // himself: it is not narrowed further, only checked to be a real folder of this user's.
  if (!CreateDirectoryW(callPath(folder).c_str(), nullptr) &&
      GetLastError() != ERROR_ALREADY_EXISTS) {
    return lastError("create folder " + pathText(folder));
  }
  auto handle = openPrivateFolder(folder, FILE_READ_ATTRIBUTES | READ_CONTROL);
  if (!handle) return handle.status();
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD asked = GetSecurityInfo(handle->get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION,
                                      &owner, nullptr, nullptr, nullptr, &descriptor);
  if (asked != ERROR_SUCCESS) return statusOf(asked, "stat " + pathText(folder));
  Status checked;
  if (owner != nullptr && !isOwnedByCurrentUser(owner)) {
    checked = Status::accessDenied(pathText(folder) + " belongs to another user (" +
                                   sidText(owner) + "); it is not used");
  }
  LocalFree(descriptor);
  return checked;
}

Result<std::vector<RegularFile>> Win32Env::listRegularFiles(const fs::path& folder) {
  auto handle = openPrivateFolder(folder, FILE_READ_ATTRIBUTES);
  if (!handle) return handle.status();
  auto found = search(folder, "list " + pathText(folder));
  if (!found) return found.status();
  std::vector<RegularFile> files;
  for (const Found& item : *found) {
    if ((item.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
        (item.attributes & FILE_ATTRIBUTE_DEVICE) != 0 ||
        win32::isLink(item.attributes, item.tag)) {
      continue;
    }
    files.push_back({win32::utf8Of(std::wstring_view(item.name)), item.length});
  }
  std::sort(files.begin(), files.end(), [](const RegularFile& a, const RegularFile& b) {
    return comesBeforeInFolder(a.name, b.name);
  });
  return files;
}

Status Win32Env::removeRegularFiles(const fs::path& folder) {
  auto files = listRegularFiles(folder);
  if (!files) return files.status();
  Status first;
  for (const RegularFile& file : *files) {
    const fs::path path = folder / win32::wideOf(file.name);
    const DWORD attributes = GetFileAttributesW(callPath(path).c_str());
    Status removed = attributes == INVALID_FILE_ATTRIBUTES ? lastError("remove " + pathText(path))
                                                           : deleteFile(path, attributes);
    if (first.isOk() && removed.code() != StatusCode::kNotFound) first = removed;
  }
  return first;
}

Result<FolderLock> Win32Env::lockFolder(const fs::path& folder, std::chrono::milliseconds wait) {
  return FolderLock::acquire(folder, wait);
}

Result<fs::path> Win32Env::resolve(std::string_view windowsPath) {
  auto path = absolute(windowsPath);
  if (!path) return path.status();
  if (path->root == PathRoot::kDrive && !driveExists(path->drive)) {
    return Status::notFound(std::string("drive ") + path->drive + ": is not mapped");
  }
  return win32::pathOf(formatWindowsPath(*path));
}

Result<WindowsPath> Win32Env::absolute(std::string_view windowsPath) {
  // The same reading of the text as the Linux build's (windows_path.h), with Windows' own
  // current folders for the relative forms.
  auto parsed = parseWindowsPath(windowsPath);
  if (!parsed) return parsed.status();
  WindowsPath path = std::move(parsed.value());
  if (path.root == PathRoot::kDrive || path.root == PathRoot::kUnc) return path;
  if (path.root == PathRoot::kDriveRelative) {
    WindowsPath base;
    base.root = PathRoot::kDrive;
    base.drive = path.drive;
    const std::string current = currentDirectoryOfDrive(path.drive);
    if (auto folder = parseWindowsPath(current);
        !current.empty() && folder && folder->root == PathRoot::kDrive) {
      base = std::move(folder.value());
    }
    appendComponents(base.components, path.components, path.parentSteps);
    return base;
  }
  const std::string current = currentDirectory();
  auto folder = current.empty() ? Result<WindowsPath>(Status::notFound("no current folder"))
                                : parseWindowsPath(current);
  if (!folder) return Status::notFound("the current folder has no Windows form");
  WindowsPath base = std::move(folder.value());
  if (path.root == PathRoot::kRooted) base.components.clear();
  appendComponents(base.components, path.components, path.parentSteps);
  return base;
}

std::string Win32Env::toWindows(const fs::path& hostPath) {
  if (hostPath.empty()) return "";
  std::wstring text = win32::withoutPrefix(callPath(hostPath));
  // A volume without a drive letter ("\\?\Volume{...}\"): no Windows text shows it to the product.
  if (text.rfind(L"\\\\?\\", 0) == 0) return "";
  return folderText(std::move(text));
}

std::string Win32Env::networkNameOfDrive(std::string_view drive) {
  if (drive.size() != 2 || drive[1] != ':') return "";
  // The network provider's library is loaded when asked for, so the program links against none
  // of it.
  using GetConnection = DWORD(WINAPI*)(LPCWSTR, LPWSTR, LPDWORD);
  static const GetConnection getConnection = [] {
    HMODULE library = LoadLibraryExW(L"mpr.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    return library == nullptr ? nullptr
                              : reinterpret_cast<GetConnection>(reinterpret_cast<void*>(
                                    GetProcAddress(library, "WNetGetConnectionW")));
  }();
  if (getConnection == nullptr) return "";
  const std::wstring local = win32::wideOf(drive);
  std::wstring remote(MAX_PATH, L'\0');
  for (;;) {
    DWORD length = DWORD(remote.size());
    const DWORD result = getConnection(local.c_str(), remote.data(), &length);
    if (result == NO_ERROR) return win32::utf8Of(std::wstring_view(remote.c_str()));
    if (result != ERROR_MORE_DATA || length <= remote.size()) return "";
    remote.resize(length);
  }
}

std::string Win32Env::currentDirectoryOfDrive(char letter) {
  if (letter >= 'a' && letter <= 'z') letter = char(letter - 'a' + 'A');
  if (!driveExists(letter)) return "";
  // "X:" alone names the drive's current folder: the process's own when it is on that drive, else
  // the one the "=X:" environment variable keeps, else the drive's root.
  const wchar_t drive[] = {wchar_t(letter), L':', L'\0'};
  wchar_t folder[MAX_PATH + 1] = {};
  const DWORD length = GetFullPathNameW(drive, MAX_PATH + 1, folder, nullptr);
  if (length == 0 || length > MAX_PATH) return std::string(1, letter) + ":\\";
  return folderText(std::wstring(folder, length));
}

std::string Win32Env::currentDirectory() {
  std::wstring folder(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetCurrentDirectoryW(DWORD(folder.size()), folder.data());
    if (length == 0) return "";
    if (length < folder.size()) {
      folder.resize(length);
      break;
    }
    folder.resize(length);
  }
  return folderText(std::move(folder));
}

std::string Win32Env::tempFolder() {
  std::wstring folder = temporaryFolder();
  if (folder.empty()) return "";
  std::string text = folderText(folder);
  if (text.back() != '\\') text += '\\';
  return text;
}

fs::path Win32Env::scratchFolder() {
  std::wstring folder = temporaryFolder();
  while (folder.size() > 3 && folder.back() == L'\\') folder.pop_back();
  return folder.empty() ? fs::path(L".") : fs::path(folder);
}

fs::path Win32Env::specialFolderHostPath(int specialFolder) {
  return fs::path(knownFolder(specialFolder));
}

std::string Win32Env::programFolder() {
  const fs::path executable = moduleFile();
  if (executable.empty()) return "";
  return toWindows(executable.parent_path());
}

fs::path Win32Env::fontsFolder() { return fs::path(knownFolder(CSIDL_FONTS)); }

std::optional<std::string> Win32Env::registryValue(RegistryHive hive, std::string_view keyPath,
                                                   std::string_view valueName) {
  return win32::registryValue(hive, keyPath, valueName);
}

std::chrono::system_clock::time_point Win32Env::now() { return std::chrono::system_clock::now(); }

std::tm Win32Env::localTime(std::chrono::system_clock::time_point when) {
  const std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  localtime_s(&local, &t);
  return local;
}

Result<RunningProgram> Win32Env::startProgram(const std::vector<std::string>& argv) {
  return RunningProgram::start(argv);
}

fs::path Win32Env::findOnPath(std::string_view name) { return platform::findOnPath(name); }

std::vector<std::string> Win32Env::fileManagerCommand(const fs::path& folder) {
  return platform::fileManagerCommand(folder);
}

std::vector<std::string> Win32Env::windowsProgramCommand(const fs::path& program) {
  return platform::windowsProgramCommand(program);
}

std::vector<ProcessHoldingFile> Win32Env::processesHoldingFiles(
    const std::vector<fs::path>& files) {
  return win32::processesHoldingFiles(files);
}

int Win32Env::currentProcessId() { return int(GetCurrentProcessId()); }

std::string Win32Env::hostSystemName() { return win32::hostSystemName(); }

std::string Win32Env::hostKernel() { return win32::hostKernel(); }

bool Win32Env::currentUserHasAdminRights() { return win32::currentUserHasAdminRights(); }

FontMeasurement Win32Env::measureText(const FontRequest& request) {
  return platform::measureText(request);
}

Result<std::string> Win32Env::shellLinkTarget(const fs::path& hostPath) {
  return platform::shellLinkTarget(hostPath);
}

Settings loadRunSettings() {
  // The file at VELDIAG_CONFIG, else veldiag.ini beside the running executable; a missing or
  // unreadable file gives empty settings. The environment is read in UTF-16 (the C runtime's
  // getenv would give it in the ANSI code page).
  Settings::EnvironmentLookup environment = environmentValue;
  fs::path file;
  if (auto config = environmentValue("VELDIAG_CONFIG"); config && !config->empty()) {
    file = win32::pathOf(*config);
  } else {
    const fs::path executable = moduleFile();
    file =
        executable.empty() ? fs::path(L"veldiag.ini") : executable.parent_path() / L"veldiag.ini";
  }
  std::string text;
  if (auto opened = win32::openFile(file, FileMode::kRead)) {
    char buffer[16 * 1024];
    for (uint64_t offset = 0;;) {
      auto got = opened->readAt(offset, buffer, sizeof buffer);
      if (!got || *got == 0) break;
      text.append(buffer, *got);
      offset += *got;
    }
  }
  return Settings(text, environment);
}

std::unique_ptr<Env> makeSystemEnv(Settings settings) {
  // The drives and shares are the system's own: nothing is mapped, so the drive_<letter> and
  // unc_map settings have nothing to do here.
  return std::make_unique<Win32Env>(std::move(settings));
}

}  // namespace veldiag::platform
