// Win32 implementation of file.h; see win32_files.h.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#include "platform/file.h"
#include "platform/win32/win32_files.h"
#include "platform/win32/win32_handle.h"
#include "platform/win32/win32_text.h"

namespace veldiag::platform::win32 {

namespace {

namespace fs = std::filesystem;

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// Reads and writes go in pieces a DWORD can count.
constexpr size_t kLargestTransfer = size_t(1) << 30;

OVERLAPPED at(uint64_t offset) {
  OVERLAPPED overlapped{};
  overlapped.Offset = DWORD(offset);
  overlapped.OffsetHigh = DWORD(offset >> 32);
  return overlapped;
}

// A range [offset, end) of bytes; a length that would run past the last byte ends there.
struct Span {
  uint64_t offset = 0;
  uint64_t end = 0;
  uint64_t length() const { return end - offset; }
};

Span spanOf(uint64_t offset, uint64_t length) {
  const uint64_t room = UINT64_MAX - offset;
  return {offset, offset + (length == 0 || length > room ? room : length)};
}

// A Windows file handle as the Env's file.
class Win32File final : public OpenFile {
 public:
  Win32File(HANDLE handle, fs::path path, bool appendOnly)
      : m_handle(handle), m_path(std::move(path)), m_appendOnly(appendOnly) {}
  ~Win32File() override { (void)close(); }
  Result<size_t> readAt(uint64_t offset, void* buffer, size_t size) const override;
  Status writeAt(uint64_t offset, const void* data, size_t size) override;
  Status append(const void* data, size_t size) override;
  Result<uint64_t> size() const override;
  Status sync() override;
  Status truncate(uint64_t size) override;
  Status close() override;
  Result<unsigned> permissions() const override;
  Status setPermissions(unsigned permissions) override;
  Status lock(uint64_t offset, uint64_t length, LockKind kind, const LockWait& wait,
              const std::string& busyText) override;
  Status unlock(uint64_t offset, uint64_t length) override;
  bool rangeLockedElsewhere(uint64_t offset, uint64_t length) const override;
  Status flock(LockKind kind) override;
  Status unflock() override;
  bool isFlockSeparate() const override { return true; }

 private:
  // One Windows lock this handle holds; the held ones never overlap.
  struct Held {
    Span span;
    LockKind kind;
  };

  // One attempt at the lock without waiting (m_lockMutex held): ok, or the Windows error
  // (ERROR_LOCK_VIOLATION while another open holds a conflicting lock).
  DWORD tryLock(Span wanted, LockKind kind);
  DWORD release(Span span);
  // Windows calls on one range, recorded in m_held.
  DWORD winLock(Span span, LockKind kind) const;
  DWORD winUnlock(Span span) const;
  void add(Span span, LockKind kind) const { m_held.push_back({span, kind}); }
  void drop(const Held& held) const;
  // The held locks that overlap span, and the parts of span that none of them covers.
  std::vector<Held> overlapping(Span span) const;
  std::vector<Span> gaps(Span span) const;

  HANDLE m_handle = INVALID_HANDLE_VALUE;
  fs::path m_path;
  bool m_appendOnly = false;
  mutable std::mutex m_lockMutex;
  mutable std::vector<Held> m_held;
};

File fileOf(HANDLE handle, const fs::path& path, bool appendOnly = false) {
  return File(std::make_unique<Win32File>(handle, path, appendOnly));
}

Result<size_t> Win32File::readAt(uint64_t offset, void* buffer, size_t size) const {
  size_t done = 0;
  auto* out = static_cast<char*>(buffer);
  while (done < size) {
    OVERLAPPED overlapped = at(offset + done);
    DWORD got = 0;
    const DWORD piece = DWORD(std::min(size - done, kLargestTransfer));
    if (!ReadFile(m_handle, out + done, piece, &got, &overlapped)) {
      const DWORD error = GetLastError();
      if (error == ERROR_HANDLE_EOF) break;
      return statusOf(error, "read");
    }
    if (got == 0) break;
    done += got;
  }
  return done;
}

Status Win32File::writeAt(uint64_t offset, const void* data, size_t size) {
  size_t done = 0;
  const auto* in = static_cast<const char*>(data);
  while (done < size) {
    OVERLAPPED overlapped = at(offset + done);
    DWORD put = 0;
    const DWORD piece = DWORD(std::min(size - done, kLargestTransfer));
    if (!WriteFile(m_handle, in + done, piece, &put, &overlapped)) return lastError("write");
    done += put;
  }
  return Status::ok();
}

Status Win32File::append(const void* data, size_t size) {
  // An append-only handle writes every piece at the end of the file; another writes at its
  // position.
  const auto* in = static_cast<const char*>(data);
  while (size > 0) {
    DWORD put = 0;
    const DWORD piece = DWORD(std::min(size, kLargestTransfer));
    if (!WriteFile(m_handle, in, piece, &put, nullptr)) return lastError("write");
    in += put;
    size -= put;
  }
  return Status::ok();
}

Result<uint64_t> Win32File::size() const {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(m_handle, &size)) return lastError("stat");
  return uint64_t(size.QuadPart);
}

Status Win32File::sync() {
  if (FlushFileBuffers(m_handle)) return Status::ok();
  const DWORD error = GetLastError();
  // Windows flushes only through a handle that may write; fsync flushes through any. A file
  // opened for reading is flushed through a writing handle to it, opened for that alone.
  if (error == ERROR_ACCESS_DENIED) {
    UniqueHandle writer(ReOpenFile(m_handle, GENERIC_WRITE, kShareAll, 0));
    if (writer.isValid() && FlushFileBuffers(writer.get())) return Status::ok();
  }
  return statusOf(error, "fsync");
}

Status Win32File::truncate(uint64_t size) {
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = LONGLONG(size);
  if (!SetFileInformationByHandle(m_handle, FileEndOfFileInfo, &end, sizeof end)) {
    return lastError("truncate");
  }
  return Status::ok();
}

Status Win32File::close() {
  if (m_handle == INVALID_HANDLE_VALUE) return Status::ok();
  {
    // Windows drops a closed handle's locks only when it gets round to it; they go now.
    std::lock_guard guard(m_lockMutex);
    for (const Held& held : m_held) (void)winUnlock(held.span);
    m_held.clear();
  }
  const BOOL closed = CloseHandle(m_handle);
  m_handle = INVALID_HANDLE_VALUE;
  if (!closed) return lastError("close");
  return Status::ok();
}

Result<unsigned> Win32File::permissions() const {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(m_handle, &info)) return lastError("stat");
  // Windows keeps one permission of a file's own: the read-only attribute.
  return (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0444u : 0666u;
}

Status Win32File::setPermissions(unsigned permissions) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(m_handle, &info)) return lastError("chmod");
  const bool readOnly = (permissions & 0222) == 0;
  DWORD attributes = info.dwFileAttributes & ~DWORD(FILE_ATTRIBUTE_READONLY);
  if (readOnly) attributes |= FILE_ATTRIBUTE_READONLY;
  if (attributes == info.dwFileAttributes) return Status::ok();
  FILE_BASIC_INFO basic{};  // zero times stay as they are
  basic.FileAttributes = attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
  if (SetFileInformationByHandle(m_handle, FileBasicInfo, &basic, sizeof basic)) {
    return Status::ok();
  }
  // A handle opened for reading only may not change attributes; the name may.
  if (SetFileAttributesW(callPath(m_path).c_str(), basic.FileAttributes)) return Status::ok();
  return lastError("chmod");
}

DWORD Win32File::winLock(Span span, LockKind kind) const {
  OVERLAPPED overlapped = at(span.offset);
  const uint64_t length = span.length();
  DWORD flags = LOCKFILE_FAIL_IMMEDIATELY;
  if (kind == LockKind::kExclusive) flags |= LOCKFILE_EXCLUSIVE_LOCK;
  if (LockFileEx(m_handle, flags, 0, DWORD(length), DWORD(length >> 32), &overlapped)) {
    return ERROR_SUCCESS;
  }
  return GetLastError();
}

DWORD Win32File::winUnlock(Span span) const {
  OVERLAPPED overlapped = at(span.offset);
  const uint64_t length = span.length();
  if (UnlockFileEx(m_handle, 0, DWORD(length), DWORD(length >> 32), &overlapped)) {
    return ERROR_SUCCESS;
  }
  return GetLastError();
}

void Win32File::drop(const Held& held) const {
  std::erase_if(m_held, [&](const Held& h) {
    return h.span.offset == held.span.offset && h.span.end == held.span.end;
  });
}

std::vector<Win32File::Held> Win32File::overlapping(Span span) const {
  std::vector<Held> found;
  for (const Held& held : m_held) {
    if (held.span.offset < span.end && span.offset < held.span.end) found.push_back(held);
  }
  std::sort(found.begin(), found.end(),
            [](const Held& a, const Held& b) { return a.span.offset < b.span.offset; });
  return found;
}

std::vector<Span> Win32File::gaps(Span span) const {
  std::vector<Span> found;
  uint64_t from = span.offset;
  for (const Held& held : overlapping(span)) {
    if (held.span.offset > from) found.push_back({from, held.span.offset});
    from = std::max(from, held.span.end);
  }
  if (from < span.end) found.push_back({from, span.end});
  return found;
}

DWORD Win32File::tryLock(Span wanted, LockKind kind) {
  if (kind == LockKind::kExclusive) {
    // Windows lets no exclusive lock overlap this handle's shared ones: the shared ones inside
    // the range are given up first (their parts outside it locked anew before, so those never
    // lapse), and taken back if the exclusive lock cannot be had. Between the two another open
    // may take them: the conversion then fails having lost them, as File::flock allows.
    std::vector<Span> given;
    for (const Held& held : overlapping(wanted)) {
      if (held.kind != LockKind::kShared) continue;
      const Span inside{std::max(held.span.offset, wanted.offset),
                        std::min(held.span.end, wanted.end)};
      if (held.span.offset < inside.offset &&
          winLock({held.span.offset, inside.offset}, LockKind::kShared) == ERROR_SUCCESS) {
        add({held.span.offset, inside.offset}, LockKind::kShared);
      }
      if (inside.end < held.span.end &&
          winLock({inside.end, held.span.end}, LockKind::kShared) == ERROR_SUCCESS) {
        add({inside.end, held.span.end}, LockKind::kShared);
      }
      (void)winUnlock(held.span);
      drop(held);
      given.push_back(inside);
    }
    std::vector<Span> taken;
    DWORD error = ERROR_SUCCESS;
    for (const Span& gap : gaps(wanted)) {
      error = winLock(gap, LockKind::kExclusive);
      if (error != ERROR_SUCCESS) break;
      taken.push_back(gap);
    }
    if (error != ERROR_SUCCESS) {
      for (const Span& span : taken) (void)winUnlock(span);
      for (const Span& span : given) {
        if (winLock(span, LockKind::kShared) == ERROR_SUCCESS) add(span, LockKind::kShared);
      }
      return error;
    }
    for (const Span& span : taken) add(span, LockKind::kExclusive);
    return ERROR_SUCCESS;
  }

  std::vector<Span> taken;
  for (const Span& gap : gaps(wanted)) {
    const DWORD error = winLock(gap, LockKind::kShared);
    if (error != ERROR_SUCCESS) {
      for (const Span& span : taken) (void)winUnlock(span);
      return error;
    }
    taken.push_back(gap);
  }
  // A shared lock may overlap this handle's exclusive one, and unlocking the range then takes
  // the exclusive lock off first: the part inside the range turns shared without ever being
  // free. The exclusive parts outside it are locked anew after (another open may take them in
  // between; they are then lost).
  for (const Held& held : overlapping(wanted)) {
    if (held.kind != LockKind::kExclusive) continue;
    const Span inside{std::max(held.span.offset, wanted.offset),
                      std::min(held.span.end, wanted.end)};
    if (winLock(inside, LockKind::kShared) != ERROR_SUCCESS) continue;
    (void)winUnlock(held.span);
    drop(held);
    add(inside, LockKind::kShared);
    for (Span outside : {Span{held.span.offset, inside.offset}, Span{inside.end, held.span.end}}) {
      if (outside.length() > 0 && winLock(outside, LockKind::kExclusive) == ERROR_SUCCESS) {
        add(outside, LockKind::kExclusive);
      }
    }
  }
  for (const Span& span : taken) add(span, LockKind::kShared);
  return ERROR_SUCCESS;
}

DWORD Win32File::release(Span span) {
  DWORD failure = ERROR_SUCCESS;
  for (const Held& held : overlapping(span)) {
    const Span inside{std::max(held.span.offset, span.offset), std::min(held.span.end, span.end)};
    const Span outside[] = {{held.span.offset, inside.offset}, {inside.end, held.span.end}};
    // The parts that stay: a shared part is locked again before the whole comes off, so it never
    // lapses; an exclusive one cannot overlap its own lock and is locked again after.
    if (held.kind == LockKind::kShared) {
      for (const Span& part : outside) {
        if (part.length() > 0 && winLock(part, LockKind::kShared) == ERROR_SUCCESS) {
          add(part, LockKind::kShared);
        }
      }
    }
    const DWORD error = winUnlock(held.span);
    if (error != ERROR_SUCCESS && failure == ERROR_SUCCESS) failure = error;
    drop(held);
    if (held.kind == LockKind::kExclusive) {
      for (const Span& part : outside) {
        if (part.length() > 0 && winLock(part, LockKind::kExclusive) == ERROR_SUCCESS) {
          add(part, LockKind::kExclusive);
        }
      }
    }
  }
  return failure;
}

Status Win32File::lock(uint64_t offset, uint64_t length, LockKind kind, const LockWait& wait,
                       const std::string& busyText) {
  const auto deadline = std::chrono::steady_clock::now() + wait.timeout;
  auto pause = wait.firstPause;
  const Span wanted = spanOf(offset, length);
  for (;;) {
    DWORD error;
    {
      std::lock_guard guard(m_lockMutex);
      error = tryLock(wanted, kind);
    }
    if (error == ERROR_SUCCESS) return Status::ok();
    if (error != ERROR_LOCK_VIOLATION) return statusOf(error, "lock");
    if (std::chrono::steady_clock::now() >= deadline) return Status::busy(busyText);
    std::this_thread::sleep_for(pause);
    if (pause < wait.longestPause) pause *= 2;
  }
}

Status Win32File::unlock(uint64_t offset, uint64_t length) {
  std::lock_guard guard(m_lockMutex);
  const DWORD error = release(spanOf(offset, length));
  if (error != ERROR_SUCCESS) return statusOf(error, "unlock");
  return Status::ok();
}

bool Win32File::rangeLockedElsewhere(uint64_t offset, uint64_t length) const {
  std::lock_guard guard(m_lockMutex);
  const Span span = spanOf(offset, length);
  // Where nothing of this handle's lies, a non-waiting exclusive lock tells (and comes off at
  // once); where it holds an exclusive lock nobody else can hold any.
  for (const Span& gap : gaps(span)) {
    const DWORD error = winLock(gap, LockKind::kExclusive);
    if (error == ERROR_LOCK_VIOLATION) return true;
    if (error == ERROR_SUCCESS) (void)winUnlock(gap);
  }
  // Where it holds a shared lock, another open may hold one too: that part is let go for the
  // test and taken back (should another open take it exclusively in between, it is lost).
  for (const Held& held : overlapping(span)) {
    if (held.kind != LockKind::kShared) continue;
    const Span inside{std::max(held.span.offset, span.offset), std::min(held.span.end, span.end)};
    (void)winUnlock(held.span);
    const DWORD error = winLock(inside, LockKind::kExclusive);
    if (error == ERROR_SUCCESS) (void)winUnlock(inside);
    if (winLock(held.span, LockKind::kShared) != ERROR_SUCCESS) drop(held);
    if (error == ERROR_LOCK_VIOLATION) return true;
  }
  return false;
}

Status Win32File::flock(LockKind kind) {
  DWORD error;
  {
    std::lock_guard guard(m_lockMutex);
    error = tryLock(spanOf(kFlockOffset, 1), kind);
  }
  if (error == ERROR_SUCCESS) return Status::ok();
  if (error == ERROR_LOCK_VIOLATION)
    return Status::busy("another program holds a flock on the file");
  return statusOf(error, "flock");
}

Status Win32File::unflock() {
  std::lock_guard guard(m_lockMutex);
  const DWORD error = release(spanOf(kFlockOffset, 1));
  if (error != ERROR_SUCCESS) return statusOf(error, "flock");
  return Status::ok();
}

// The handle of one step of openRegularBelow, with its attributes and reparse tag.
struct Opened {
  UniqueHandle handle;
  DWORD attributes = 0;
  DWORD tag = 0;
};

Result<Opened> openAsItself(const fs::path& path, DWORD access, DWORD share, DWORD flags) {
  Opened opened;
  opened.handle =
      UniqueHandle(CreateFileW(callPath(path).c_str(), access, share, nullptr, OPEN_EXISTING,
                               flags | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!opened.handle.isValid()) return lastError("open " + pathText(path));
  FILE_ATTRIBUTE_TAG_INFO info{};
  if (GetFileInformationByHandleEx(opened.handle.get(), FileAttributeTagInfo, &info, sizeof info)) {
    opened.attributes = info.FileAttributes;
    opened.tag = info.ReparseTag;
  } else {
    BY_HANDLE_FILE_INFORMATION basic{};
    if (!GetFileInformationByHandle(opened.handle.get(), &basic)) {
      return lastError("stat " + pathText(path));
    }
    opened.attributes = basic.dwFileAttributes;
    // Without its tag a reparse point is taken for a link.
    opened.tag = IO_REPARSE_TAG_SYMLINK;
  }
  return opened;
}

std::optional<std::pair<DWORD, uint64_t>> identityOf(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle, &info)) return std::nullopt;
  return std::pair{info.dwVolumeSerialNumber,
                   (uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

}  // namespace

bool isLink(unsigned long attributes, unsigned long reparseTag) {
  return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && IsReparseTagNameSurrogate(reparseTag);
}

std::wstring uniqueSuffix() {
  static constexpr wchar_t kLetters[] =
      L"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  thread_local std::mt19937_64 random = [] {
    std::random_device device;
    std::seed_seq seed{device(), device(), unsigned(GetCurrentProcessId()),
                       unsigned(GetTickCount64())};
    return std::mt19937_64(seed);
  }();
  std::uniform_int_distribution<size_t> pick(0, std::size(kLetters) - 2);
  std::wstring suffix;
  for (int i = 0; i < 6; ++i) suffix += kLetters[pick(random)];
  return suffix;
}

Result<File> openFile(const fs::path& path, FileMode mode, unsigned permissions) {
  DWORD access = GENERIC_READ | GENERIC_WRITE;
  DWORD disposition = OPEN_ALWAYS;
  switch (mode) {
    case FileMode::kRead:
      access = GENERIC_READ;
      disposition = OPEN_EXISTING;
      break;
    case FileMode::kReadWrite:
      disposition = OPEN_EXISTING;
      break;
    case FileMode::kCreateNew:
      disposition = CREATE_NEW;
      break;
    case FileMode::kCreateOrTruncate:
    case FileMode::kOpenOrCreate:
      // CREATE_ALWAYS would refuse an existing hidden file and reset the attributes; the file is
      // emptied below instead, as O_TRUNC does.
      break;
    case FileMode::kAppend:
      // Without FILE_WRITE_DATA every write goes to the end of the file.
      access = FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | SYNCHRONIZE;
      break;
  }
  const DWORD attributes =
      (permissions & 0222) == 0 ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL;
  const std::wstring text = callPath(path);
  HANDLE handle =
      CreateFileW(text.c_str(), access, kShareAll, nullptr, disposition, attributes, nullptr);
  const bool existing = mode == FileMode::kRead || mode == FileMode::kReadWrite;
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    // A folder cannot be opened as a file at all: Windows says access is denied.
    if (existing && error == ERROR_ACCESS_DENIED) {
      const DWORD found = GetFileAttributesW(text.c_str());
      if (found != INVALID_FILE_ATTRIBUTES && (found & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return Status::invalidArgument(pathText(path) + " is not a regular file");
      }
    }
    return statusOf(error, "open " + pathText(path));
  }
  File file = fileOf(handle, path, mode == FileMode::kAppend);
  if (existing && GetFileType(handle) != FILE_TYPE_DISK) {
    return Status::invalidArgument(pathText(path) + " is not a regular file");
  }
  if (mode == FileMode::kCreateOrTruncate) {
    if (Status emptied = file.truncate(0); !emptied)
      return retitled(emptied, "open " + pathText(path));
  }
  return file;
}

Result<File> createTemporaryBeside(const fs::path& path, fs::path* tempPath) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path candidate = path.native() + L".tmp" + uniqueSuffix();
    HANDLE handle = CreateFileW(callPath(candidate).c_str(), GENERIC_READ | GENERIC_WRITE,
                                kShareAll, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      *tempPath = candidate;
      return fileOf(handle, candidate);
    }
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
      return statusOf(error, "create a temporary file beside " + pathText(path));
    }
  }
  return statusOf(ERROR_FILE_EXISTS, "create a temporary file beside " + pathText(path));
}

Result<File> createAnonymous(const fs::path& folder) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path candidate = folder / (L"veldiag-" + uniqueSuffix());
    HANDLE handle = CreateFileW(
        callPath(candidate).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, kShareAll, nullptr,
        CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE,
        nullptr);
    if (handle != INVALID_HANDLE_VALUE) return fileOf(handle, candidate);
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
      return statusOf(error, "create a temporary file in " + pathText(folder));
    }
  }
  return statusOf(ERROR_FILE_EXISTS, "create a temporary file in " + pathText(folder));
}

Result<File> openRegularBelow(const fs::path& root, const fs::path& relative) {
  std::vector<fs::path> names;
  for (const fs::path& part : relative.relative_path()) {
    if (part.empty() || part == L".") continue;
    if (part == L"..") {
      return Status::accessDenied(pathText(root / relative) + " leaves " + pathText(root));
    }
    names.push_back(part);
  }
  if (names.empty()) return Status::invalidArgument(pathText(root / relative) + " names no file");
  const auto linkRefused = [](const fs::path& reached) {
    return Status::accessDenied(pathText(reached) + " is a link, not followed");
  };
  // The folders on the way, held open without FILE_SHARE_DELETE: none of them can be renamed,
  // removed or swapped for a link until the file is open.
  std::vector<UniqueHandle> held;
  fs::path reached = root;
  for (size_t i = 0; i + 1 < names.size(); ++i) {
    reached /= names[i];
    auto folder = openAsItself(reached, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               FILE_FLAG_BACKUP_SEMANTICS);
    if (!folder) return folder.status();
    if (isLink(folder->attributes, folder->tag)) return linkRefused(reached);
    if ((folder->attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      return statusOf(ERROR_DIRECTORY, "open " + pathText(reached));
    }
    held.push_back(std::move(folder->handle));
  }
  reached /= names.back();
  // Asked as itself first, so that a folder or a link to one is told apart from a file.
  auto item = openAsItself(reached, FILE_READ_ATTRIBUTES, kShareAll, FILE_FLAG_BACKUP_SEMANTICS);
  if (!item) return item.status();
  if (isLink(item->attributes, item->tag)) return linkRefused(reached);
  if ((item->attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
      GetFileType(item->handle.get()) != FILE_TYPE_DISK) {
    return Status::invalidArgument(pathText(reached) + " is not a regular file");
  }
  const auto identity = identityOf(item->handle.get());
  // Another kind of reparse point (a deduplicated or cloud file) is read through the filter that
  // owns it: opened as usual, and taken only when it is still the file just asked about.
  const DWORD asItself =
      (item->attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? 0 : FILE_FLAG_OPEN_REPARSE_POINT;
  HANDLE handle = CreateFileW(callPath(reached).c_str(), GENERIC_READ, kShareAll, nullptr,
                              OPEN_EXISTING, asItself, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return lastError("open " + pathText(reached));
  File file = fileOf(handle, reached);
  if (!identity || identityOf(handle) != identity) {
    return Status::accessDenied(pathText(reached) + " was replaced while it was opened");
  }
  return file;
}

}  // namespace veldiag::platform::win32
