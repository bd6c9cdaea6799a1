// Durable file operations; see repair_file_ops.h.
#include "tablestore/repair_file_ops.h"

#include <cerrno>
#include <random>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/host_path.h"

namespace veldiag::tablestore {
namespace {

// 4 << 20 is 4 MiB (4,194,304 bytes). It is both the read buffer of durableCopy and the gathering
// limit of durableWriteStream.
constexpr size_t kCopyBuffer = 4 << 20;

// Names a hidden file in target's own folder, so the later rename stays within one folder:
// quests.dbf gives ".quests.dbf.tmp" followed by a number from 0 to 999999.
std::filesystem::path temporaryBeside(const std::filesystem::path& target) {
  // One generator per thread: two runs may repair at once in two threads.
  thread_local std::mt19937 random{std::random_device{}()};
  // Built by appends: GCC 12 at -O3 warns falsely (-Wrestrict) on a chain of string additions.
  std::string name = ".";
  name += platform::hostPathText(target.filename());
  name += ".tmp";
  name += std::to_string(random() % 1000000);
  return target.parent_path() / platform::hostPathOf(name);
}

// Appends to a file being written from its start.
class Writer {
 public:
  // Keeps a reference to path, so the path must outlive the Writer; replaceThrough passes its
  // local temp, which does.
  Writer(platform::File& file, const std::filesystem::path& path) : m_file(file), m_path(path) {}
  Status write(const char* data, size_t size) {
    // Each write lands at the running offset, which advances only after a write succeeds.
    if (Status st = m_file.writeAt(m_written, data, size); !st) {
      return platform::retitled(st, "write " + m_path.string());
    }
    m_written += size;
    return Status::ok();
  }

 private:
  platform::File& m_file;
  const std::filesystem::path& m_path;
  uint64_t m_written = 0;
};

// Writes into a temporary file through fill, then moves it over target.
template <typename Fill>
Status replaceThrough(platform::Env& env, const std::filesystem::path& target, Fill fill) {
  std::filesystem::path temp = temporaryBeside(target);
  auto file = env.openHostFile(temp, platform::FileMode::kCreateNew, 0644);
  if (!file) return platform::retitled(file.status(), "create " + temp.string());
  Writer writer(*file, temp);
  Status st = fill(writer);
  // The data is flushed before the rename, so a power loss cannot leave target renamed to a file
  // whose contents never reached the disk.
  if (st) {
    if (Status synced = file->sync(); !synced)
      st = platform::retitled(synced, "fsync " + temp.string());
  }
  // A close failure is reported only when nothing failed before it, so the first error is the one
  // returned.
  if (Status closed = file->close(); !closed && st) {
    st = platform::retitled(closed, "close " + temp.string());
  }
  if (st) {
    if (Status moved = env.renameFile(temp, target); !moved) {
      st = platform::retitled(moved, "rename to " + target.string());
    }
  }
  // The rename is the last step, so on any failure target still holds its old contents and only
  // the temporary is removed.
  if (!st) {
    (void)env.removeHostFile(temp);  // what failed is the Status; the target is as it was
    return st;
  }
  // Syncing the folder makes the rename itself durable.
  return env.syncFolderOf(target);
}

}  // namespace

Status durableWrite(platform::Env& env, const std::filesystem::path& target,
                    std::initializer_list<std::string_view> pieces) {
  return replaceThrough(env, target, [&](Writer& out) {
    for (std::string_view piece : pieces)
      VELDIAG_RETURN_IF_ERROR(out.write(piece.data(), piece.size()));
    return Status::ok();
  });
}

Status durableWriteStream(platform::Env& env, const std::filesystem::path& target,
                          const std::function<Status(const PieceSink&)>& produce) {
  return replaceThrough(env, target, [&](Writer& out) {
    std::string buffer;
    buffer.reserve(kCopyBuffer);
    PieceSink sink = [&](std::string_view piece) -> Status {
      // Flushes the buffer before a piece would overflow it. With 3 MiB gathered, a 2 MiB piece
      // first writes the 3 MiB and is then gathered. A piece of 4 MiB or more is written straight
      // through after that flush, which keeps the pieces in order.
      if (buffer.size() + piece.size() > kCopyBuffer) {
        VELDIAG_RETURN_IF_ERROR(out.write(buffer.data(), buffer.size()));
        buffer.clear();
      }
      if (piece.size() >= kCopyBuffer) return out.write(piece.data(), piece.size());
      buffer.append(piece);
      return Status::ok();
    };
    VELDIAG_RETURN_IF_ERROR(produce(sink));
    // Writes whatever is still gathered, which may be zero bytes.
    return out.write(buffer.data(), buffer.size());
  });
}

Status durableCopy(platform::Env& env, const std::filesystem::path& from,
                   const std::filesystem::path& to) {
  auto in = env.openHostFile(from, platform::FileMode::kRead);
  if (!in) return in.status();
  std::vector<char> buffer(kCopyBuffer);
  Status st = replaceThrough(env, to, [&](Writer& out) {
    // Reads at increasing offsets until a read returns zero bytes, the end of the file.
    for (uint64_t at = 0;;) {
      auto n = in->readAt(at, buffer.data(), buffer.size());
      if (!n) return platform::retitled(n.status(), "read " + from.string());
      if (*n == 0) return Status::ok();
      VELDIAG_RETURN_IF_ERROR(out.write(buffer.data(), *n));
      at += *n;
    }
  });
  (void)in->close();  // only read
  return st;
}

Status durableMove(platform::Env& env, const std::filesystem::path& from,
                   const std::filesystem::path& to) {
  if (Status moved = env.renameFile(from, to); !moved) {
    // kUnsupported is returned as it is, so a caller can compare the code and fall back to
    // durableCopy, as the recovery does.
    if (moved.code() == StatusCode::kUnsupported) return moved;
    return platform::retitled(moved, "move " + from.string() + " to " + to.string());
  }
  // Both folders are synced, the destination first, so the new entry and the loss of the old one
  // are both on disk.
  Status st = env.syncFolderOf(to);
  if (st) st = env.syncFolderOf(from);
  return st;
}

Status durableRemove(platform::Env& env, const std::filesystem::path& target) {
  auto exists = env.pathExists(target);
  if (!exists) return exists.status();
  // An absent target is success; a failure to check is returned.
  if (!*exists) return Status::ok();
  VELDIAG_RETURN_IF_ERROR(env.removeHostFile(target));
  return env.syncFolderOf(target);
}

Status syncFile(platform::Env& env, const std::filesystem::path& target) {
  auto file = env.openHostFile(target, platform::FileMode::kRead);
  if (!file) return file.status();
  if (Status st = file->sync(); !st) return platform::retitled(st, "fsync " + target.string());
  return Status::ok();
}

Status makeFolders(platform::Env& env, const std::filesystem::path& folder) {
  return env.createFolders(folder);
}

void forEachBelow(
    platform::Env& env, const std::filesystem::path& folder,
    const std::function<void(const std::filesystem::path&, const platform::HostEntry&)>& visit) {
  auto entries = env.listHostFolder(folder);
  if (!entries) return;
  for (const platform::HostEntry& entry : *entries) {
    std::filesystem::path path = folder / platform::hostPathOf(entry.name);
    visit(path, entry);
    // Only entries of kind kFolder are descended into, after being visited, so links are never
    // followed and parents come before their contents.
    if (entry.kind == platform::HostEntry::Kind::kFolder) forEachBelow(env, path, visit);
  }
}

}  // namespace veldiag::tablestore
