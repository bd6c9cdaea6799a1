#include "sample/file_writer.h"

#include <string>
#include <system_error>

#include "platform/child_process.h"
#include "platform/file.h"

namespace veldiag::sample {

Status writeFileAtomically(const std::filesystem::path& path, std::string_view bytes) {
  const std::filesystem::path folder = path.parent_path();
  std::error_code ec;
  if (!folder.empty()) {
    std::filesystem::create_directories(folder, ec);
    if (ec) return Status::fromErrno(ec.value(), folder.string());
  }
  std::filesystem::path temporaryPath = path;
  temporaryPath += ".tmp" + std::to_string(platform::currentProcessId());
  // A leftover of an earlier interrupted run of this process id goes first.
  (void)platform::removeFile(temporaryPath);
  auto temporary = platform::File::open(temporaryPath, platform::FileMode::kCreateNew, 0644);
  if (!temporary) return platform::retitled(temporary.status(), temporaryPath.string());
  Status st = temporary->writeAt(0, bytes.data(), bytes.size());
  if (Status closed = temporary->close(); st) st = closed;
  if (st) {
    st = platform::renameFile(temporaryPath, path);
    if (!st) st = platform::retitled(st, path.string());
  } else {
    st = platform::retitled(st, temporaryPath.string());
  }
  // On a failure only the temporary file was written, and it goes.
  if (!st) (void)platform::removeFile(temporaryPath);
  return st;
}

Status copyFileAtomically(const std::filesystem::path& from, const std::filesystem::path& to) {
  auto source = platform::File::open(from, platform::FileMode::kRead);
  if (!source) return platform::retitled(source.status(), from.string());
  std::string bytes;
  char buffer[1 << 16];
  for (uint64_t at = 0;;) {
    auto n = source->readAt(at, buffer, sizeof buffer);
    if (!n) return platform::retitled(n.status(), from.string());
    if (*n == 0) break;
    bytes.append(buffer, *n);
    at += *n;
  }
  (void)source->close();  // only read
  return writeFileAtomically(to, bytes);
}

Status syncFileSystemOf(const std::filesystem::path& folder) {
  return platform::syncFileSystem(folder);
}

}  // namespace veldiag::sample
