// Durable file operations and the crash hook; see repair_file_ops.h.
#include "tablestore/repair_file_ops.h"

#include <cerrno>
#include <random>
#include <string>
#include <vector>

#include "platform/fault_injection.h"
#include "platform/file.h"
#include "platform/host.h"

namespace veldiag::tablestore {
namespace {

constexpr size_t kCopyBuffer = 4 << 20;

// Syncs the folder that holds path; the host's listing cache learns of what changed there.
Status syncFolderOf(const std::filesystem::path& path) {
  VELDIAG_RETURN_IF_ERROR(platform::syncFolderOf(path));
  // The host keeps a listing cache for Windows paths; files made here must show in it.
  platform::forgetCachedListing(path.has_parent_path() ? path.parent_path() : ".");
  return Status::ok();
}

std::filesystem::path temporaryBeside(const std::filesystem::path& target) {
  // One generator per thread: two runs may repair at once in two threads.
  thread_local std::mt19937 random{std::random_device{}()};
  // Built by appends: GCC 12 at -O3 warns falsely (-Wrestrict) on a chain of string additions.
  std::string name = ".";
  name += target.filename().string();
  name += ".tmp";
  name += std::to_string(random() % 1000000);
  return target.parent_path() / name;
}

// Appends to a file being written from its start.
class Writer {
 public:
  Writer(platform::File& file, const std::filesystem::path& path) : m_file(file), m_path(path) {}
  Status write(const char* data, size_t size) {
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
Status replaceThrough(const std::filesystem::path& target, Fill fill) {
  std::filesystem::path temp = temporaryBeside(target);
  auto file = platform::File::open(temp, platform::FileMode::kCreateNew, 0644);
  if (!file) return platform::retitled(file.status(), "create " + temp.string());
  Writer writer(*file, temp);
  Status st = fill(writer);
  if (st) {
    if (Status synced = file->sync(); !synced)
      st = platform::retitled(synced, "fsync " + temp.string());
  }
  if (Status closed = file->close(); !closed && st) {
    st = platform::retitled(closed, "close " + temp.string());
  }
  if (st) {
    if (Status moved = platform::renameFile(temp, target); !moved) {
      st = platform::retitled(moved, "rename to " + target.string());
    }
  }
  if (!st) {
    (void)platform::removeFile(temp);  // what failed is the Status; the target is as it was
    return st;
  }
  return syncFolderOf(target);
}

}  // namespace

Status durableWrite(const std::filesystem::path& target,
                    std::initializer_list<std::string_view> pieces) {
  if (platform::shouldFailFileOperation()) {
    return Status::ioError("write " + target.string() + ": injected failure");
  }
  Status st = replaceThrough(target, [&](Writer& out) {
    for (std::string_view piece : pieces)
      VELDIAG_RETURN_IF_ERROR(out.write(piece.data(), piece.size()));
    return Status::ok();
  });
  platform::fileOperationDone();
  return st;
}

Status durableWriteStream(const std::filesystem::path& target,
                          const std::function<Status(const PieceSink&)>& produce) {
  if (platform::shouldFailFileOperation()) {
    return Status::ioError("write " + target.string() + ": injected failure");
  }
  Status st = replaceThrough(target, [&](Writer& out) {
    std::string buffer;
    buffer.reserve(kCopyBuffer);
    PieceSink sink = [&](std::string_view piece) -> Status {
      if (buffer.size() + piece.size() > kCopyBuffer) {
        VELDIAG_RETURN_IF_ERROR(out.write(buffer.data(), buffer.size()));
        buffer.clear();
      }
      if (piece.size() >= kCopyBuffer) return out.write(piece.data(), piece.size());
      buffer.append(piece);
      return Status::ok();
    };
    VELDIAG_RETURN_IF_ERROR(produce(sink));
    return out.write(buffer.data(), buffer.size());
  });
  platform::fileOperationDone();
  return st;
}

Status durableCopy(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (platform::shouldFailFileOperation()) {
    return Status::ioError("copy to " + to.string() + ": injected failure");
  }
  auto in = platform::File::open(from, platform::FileMode::kRead);
  if (!in) return in.status();
  std::vector<char> buffer(kCopyBuffer);
  Status st = replaceThrough(to, [&](Writer& out) {
    for (uint64_t at = 0;;) {
      auto n = in->readAt(at, buffer.data(), buffer.size());
      if (!n) return platform::retitled(n.status(), "read " + from.string());
      if (*n == 0) return Status::ok();
      VELDIAG_RETURN_IF_ERROR(out.write(buffer.data(), *n));
      at += *n;
    }
  });
  (void)in->close();  // only read
  platform::fileOperationDone();
  return st;
}

Status durableMove(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (platform::shouldFailFileOperation()) {
    return Status::ioError("move to " + to.string() + ": injected failure");
  }
  if (Status moved = platform::renameFile(from, to); !moved) {
    if (moved.code() == StatusCode::kUnsupported) return moved;
    return platform::retitled(moved, "move " + from.string() + " to " + to.string());
  }
  Status st = syncFolderOf(to);
  if (st) st = syncFolderOf(from);
  platform::fileOperationDone();
  return st;
}

Status durableRemove(const std::filesystem::path& target) {
  auto exists = platform::pathExists(target);
  if (!exists) return exists.status();
  if (!*exists) return Status::ok();
  if (platform::shouldFailFileOperation()) {
    return Status::ioError("remove " + target.string() + ": injected failure");
  }
  VELDIAG_RETURN_IF_ERROR(platform::removeFile(target));
  Status st = syncFolderOf(target);
  platform::fileOperationDone();
  return st;
}

Status syncFile(const std::filesystem::path& target) {
  auto file = platform::File::open(target, platform::FileMode::kRead);
  if (!file) return file.status();
  if (Status st = file->sync(); !st) return platform::retitled(st, "fsync " + target.string());
  return Status::ok();
}

Status makeFolders(const std::filesystem::path& folder) {
  VELDIAG_RETURN_IF_ERROR(platform::createFolders(folder));
  platform::forgetCachedListing(folder.parent_path(), true);
  return Status::ok();
}

}  // namespace veldiag::tablestore
