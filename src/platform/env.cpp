// The Windows rules over an Env's primitives (env.h), and File's calls into the OpenFile an
// implementation puts behind it (file.h): written once, whatever the implementation.
#include "platform/env.h"

#include <cerrno>

#include "platform/dos_attributes.h"
#include "platform/host_path.h"

namespace veldiag::platform {

namespace {

namespace fs = std::filesystem;

// A bare name such as "a.txt" has an empty parent_path, so "." stands for the current folder;
// "/x/a.txt" gives "/x".
fs::path parentOf(const fs::path& hostPath) {
  fs::path parent = hostPath.parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

}  // namespace

// A path that fails to resolve counts as absent rather than as an error.
bool Env::exists(std::string_view windowsPath) {
  auto host = resolve(windowsPath);
  return host.isOk() && pathKind(*host) != PathKind::kMissing;
}

Result<FileFacts> Env::facts(std::string_view windowsPath) {
  auto host = resolve(windowsPath);
  if (!host) return host.status();
  auto facts = hostFacts(*host);
  // The host error is retitled so its message names the Windows text the caller gave, not the host
  // path.
  if (!facts) return retitled(facts.status(), windowsPath);
  return facts;
}

std::vector<Env::FolderAbove> Env::foldersAbove(std::string_view windowsPath) {
  std::vector<FolderAbove> above;
  auto host = resolve(windowsPath);
  if (!host) return above;
  auto real = canonicalPath(*host);
  if (!real) return above;
  // Climbs from the canonical path until only the root is left. For "/a/b" this pushes "/a" and
  // then "/", and stops because "/" has no relative path. A folder whose identity cannot be read
  // is skipped, not reported.
  for (fs::path folder = *real; folder.has_relative_path();) {
    folder = folder.parent_path();
    if (auto identity = fileIdentity(folder)) above.push_back({*identity, toWindows(folder)});
  }
  return above;
}

Result<uint32_t> Env::attributes(std::string_view windowsPath) {
  auto host = resolve(windowsPath);
  if (!host) return host.status();
  return readAttributes(*host);
}

Status Env::setNormal(std::string_view windowsPath) {
  auto host = resolve(windowsPath);
  if (!host) return host.status();
  return setNormalAttributes(*host);
}

Result<HostFile> Env::openFile(std::string_view windowsPath, OpenMode mode) {
  auto host = resolve(windowsPath);
  if (!host) return host.status();
  // Only writing modes are checked. A failed attribute read does not refuse the open, and a folder
  // carrying the read-only bit is left for HostFile::open to handle.
  if (mode != OpenMode::kRead) {
    auto attributes = readAttributes(*host);
    if (attributes && (*attributes & kAttributeReadOnly) != 0 &&
        (*attributes & kAttributeDirectory) == 0) {
      return Status::accessDenied(std::string(windowsPath) + ": the file is read-only");
    }
  }
  return HostFile::open(*this, *host, mode);
}

Status Env::createFolder(std::string_view windowsPath) {
  auto host = resolve(windowsPath);
  if (!host) return host.status();
  return retitled(createHostFolder(*host), windowsPath);
}

Status Env::removeFile(std::string_view windowsPath) {
  auto host = resolve(windowsPath);
  if (!host) return host.status();
  // A failed read, a missing file included, ends the call. The folder check comes before the
  // read-only check, so a read-only folder reports "is a folder".
  auto attributes = readAttributes(*host);
  if (!attributes) return attributes.status();
  if (*attributes & kAttributeDirectory) {
    return Status::accessDenied(std::string(windowsPath) + ": is a folder");
  }
  if (*attributes & kAttributeReadOnly) {
    return Status::accessDenied(std::string(windowsPath) + ": the file is read-only");
  }
  return retitled(removeHostFile(*host), windowsPath);
}

Status Env::removeFolder(std::string_view windowsPath) {
  auto host = resolve(windowsPath);
  if (!host) return host.status();
  return retitled(removeHostFolder(*host), windowsPath);
}

Status Env::rename(std::string_view fromWindowsPath, std::string_view toWindowsPath) {
  auto from = resolve(fromWindowsPath);
  if (!from) return from.status();
  auto to = resolve(toWindowsPath);
  if (!to) return to.status();
  auto fromExists = pathExists(*from);
  if (!fromExists) return retitled(fromExists.status(), fromWindowsPath);
  if (!*fromExists) return Status::fromErrno(ENOENT, fromWindowsPath);
  // Windows refuses to rename onto an existing name, except the same file in another case.
  fs::path target = *to;
  // A failed existence check on the target counts as no target. Equal identities mean both names
  // lead to one file, so the rename is let through.
  if (pathExists(*to).valueOr(false)) {
    auto fromIdentity = fileIdentity(*from);
    auto toIdentity = fileIdentity(*to);
    if (!fromIdentity || !toIdentity || *fromIdentity != *toIdentity) {
      return Status::ioError(std::string(toWindowsPath) + ": exists already");
    }
    auto parsed = parseWindowsPath(toWindowsPath);
    if (parsed && !parsed->components.empty()) {
      // The case as given.
      target = parentOf(*to) / hostPathOf(parsed->components.back());
    }
  }
  return retitled(renameFile(*from, target), fromWindowsPath);
}

Status Env::copyFile(std::string_view fromWindowsPath, std::string_view toWindowsPath,
                     bool scratch) {
  // The whole source is held in memory. Its facts are taken before the target is opened, and the
  // target goes through openFile, so a read-only target is refused.
  auto source = openFile(fromWindowsPath, OpenMode::kRead);
  if (!source) return source.status();
  auto bytes = source->readAll();
  if (!bytes) return bytes.status();
  auto sourceFacts = hostFacts(source->path());
  auto target = openFile(toWindowsPath, OpenMode::kReplace);
  if (!target) return target.status();
  fs::path targetHost = target->path();
  if (scratch) target->setScratch();
  Status written = target->write(*bytes);
  // Close runs even after a failed write; the write's error is reported first.
  Status closed = target->close();
  if (!written.isOk()) return written;
  if (!closed.isOk()) return closed;
  // Set after close, since the writes would otherwise leave their own time; a failure here does
  // not fail the copy.
  if (sourceFacts) (void)setModified(targetHost, sourceFacts->modified);  // best effort
  return Status::ok();
}

std::string Env::specialFolderPath(int specialFolder) {
  fs::path folder = specialFolderHostPath(specialFolder);
  if (folder.empty()) return "";
  auto facts = hostFacts(folder);
  if (!facts || (facts->attributes & kAttributeDirectory) == 0) return "";
  std::string text = toWindows(folder);
  while (text.size() > 3 && text.back() == '\\') text.pop_back();
  return text;
}

Status Env::replaceFile(const fs::path& from, const fs::path& to) {
  // A rename failure is returned; only the sync that follows is best effort.
  VELDIAG_RETURN_IF_ERROR(renameFile(from, to));
  // A folder that cannot be synced (some network file systems) still has the rename.
  (void)syncFolderOf(to);
  return Status::ok();
}

Status Env::syncFolderOf(const fs::path& path) { return syncFolder(parentOf(path)); }

Status Env::writeFileAtomically(const fs::path& path, std::string_view bytes) {
  auto file = HostFile::open(*this, path, OpenMode::kReplace);
  if (!file) return file.status();
  Status written = file->write(bytes);
  Status closed = file->close();
  // Close always runs; a write error takes precedence over a close error.
  return written.isOk() ? closed : written;
}

Result<std::string> Env::readWholeFile(const fs::path& path) {
  auto file = openHostFile(path, FileMode::kRead);
  if (!file) return file.status();
  std::string bytes;
  char buffer[64 * 1024];
  // Reads in 64 KiB pieces at growing offsets until a read returns zero. A 100 KiB file takes
  // 65536 bytes, then 36864, then 0.
  for (uint64_t offset = 0;;) {
    auto got = file->readAt(offset, buffer, sizeof buffer);
    if (!got) return retitled(got.status(), path.string());
    if (*got == 0) break;
    bytes.append(buffer, *got);
    offset += *got;
  }
  return bytes;
}

// File's calls go to the implementation's own file.
File::~File() { (void)close(); }

File::File(File&& other) noexcept : m_open(std::move(other.m_open)) {}

// The self check keeps the file from closing the handle it is about to keep; otherwise its current
// file is closed before it takes the other's.
File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    (void)close();
    m_open = std::move(other.m_open);
  }
  return *this;
}

Result<size_t> File::readAt(uint64_t offset, void* buffer, size_t size) const {
  return m_open->readAt(offset, buffer, size);
}
Status File::writeAt(uint64_t offset, const void* data, size_t size) {
  return m_open->writeAt(offset, data, size);
}
Status File::append(const void* data, size_t size) { return m_open->append(data, size); }
Result<uint64_t> File::size() const { return m_open->size(); }
Status File::sync() { return m_open->sync(); }
Status File::truncate(uint64_t size) { return m_open->truncate(size); }
Status File::close() {
  // A second close returns ok, because the handle is reset even when its close fails, so a failed
  // close is never retried.
  if (!m_open) return Status::ok();
  Status closed = m_open->close();
  m_open.reset();
  return closed;
}
Result<unsigned> File::permissions() const { return m_open->permissions(); }
Status File::setPermissions(unsigned permissions) { return m_open->setPermissions(permissions); }
Status File::lock(uint64_t offset, uint64_t length, LockKind kind, const Wait& wait,
                  const std::string& busyText) {
  return m_open->lock(offset, length, kind, wait, busyText);
}
Status File::unlock(uint64_t offset, uint64_t length) { return m_open->unlock(offset, length); }
bool File::rangeLockedElsewhere(uint64_t offset, uint64_t length) const {
  return m_open->rangeLockedElsewhere(offset, length);
}
Status File::flock(LockKind kind) { return m_open->flock(kind); }
Status File::unflock() { return m_open->unflock(); }
bool File::isFlockSeparate() const { return m_open->isFlockSeparate(); }

// Replaces everything before the last ": " with what and keeps the reason. For example
// "/h/drive_c/x: denied" with "C:\x" becomes "C:\x: denied". Ok statuses and messages without ": "
// come back unchanged. Codes other than the three listed keep their original message.
Status retitled(const Status& status, std::string_view what) {
  const std::string& message = status.message();
  size_t reason = message.rfind(": ");
  if (status.isOk() || reason == std::string::npos) return status;
  std::string text(what);
  text += message.substr(reason);
  switch (status.code()) {
    case StatusCode::kNotFound:
      return Status::notFound(std::move(text));
    case StatusCode::kAccessDenied:
      return Status::accessDenied(std::move(text));
    case StatusCode::kIoError:
      return Status::ioError(std::move(text));
    default:
      return status;
  }
}

}  // namespace veldiag::platform
