/*
 * Writes files whole through the caller's Env by writing a temporary file in the same folder and
 * renaming it over the target. Copies work by reading the source into memory and writing it the
 * same way, and the flush is passed straight to the Env.
 */
#include "sample/file_writer.h"

#include <string>

namespace veldiag::sample {

Status writeFileAtomically(platform::Env& env, const std::filesystem::path& path,
                           std::string_view bytes) {
  const std::filesystem::path folder = path.parent_path();
  if (!folder.empty()) {
    if (Status made = env.createFolders(folder); !made) {
      return platform::retitled(made, folder.string());
    }
  }
  // The target name plus ".tmp" and the process id, kept in the same folder: table.ini becomes
  // table.ini.tmp1234.
  std::filesystem::path temporaryPath = path;
  temporaryPath += ".tmp" + std::to_string(env.currentProcessId());
  // A leftover of an earlier interrupted run of this process id goes first.
  (void)env.removeHostFile(temporaryPath);
  // kCreateNew fails on an existing file, which is why any leftover was removed just before.
  auto temporary = env.openHostFile(temporaryPath, platform::FileMode::kCreateNew, 0644);
  if (!temporary) return platform::retitled(temporary.status(), temporaryPath.string());
  Status st = temporary->writeAt(0, bytes.data(), bytes.size());
  // Close runs even after a failed write; its status replaces st only when the write succeeded, so
  // the first error is kept.
  if (Status closed = temporary->close(); st) st = closed;
  if (st) {
    st = env.renameFile(temporaryPath, path);
    if (!st) st = platform::retitled(st, path.string());
  } else {
    st = platform::retitled(st, temporaryPath.string());
  }
  // On a failure only the temporary file was written, and it goes.
  if (!st) (void)env.removeHostFile(temporaryPath);
  return st;
}

Status copyFileAtomically(platform::Env& env, const std::filesystem::path& from,
                          const std::filesystem::path& to) {
  auto source = env.openHostFile(from, platform::FileMode::kRead);
  if (!source) return platform::retitled(source.status(), from.string());
  std::string bytes;
  char buffer[1 << 16];
  // Reads 64 KiB at a time from rising offsets until a read returns 0 bytes. A 200000-byte file
  // takes three full reads, one of 3392 bytes, and the empty read.
  for (uint64_t at = 0;;) {
    auto n = source->readAt(at, buffer, sizeof buffer);
    if (!n) return platform::retitled(n.status(), from.string());
    if (*n == 0) break;
    bytes.append(buffer, *n);
    at += *n;
  }
  (void)source->close();  // only read
  return writeFileAtomically(env, to, bytes);
}

Status syncFileSystemOf(platform::Env& env, const std::filesystem::path& folder) {
  return env.syncFileSystem(folder);
}

}  // namespace veldiag::sample
