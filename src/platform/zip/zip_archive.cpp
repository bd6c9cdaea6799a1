/*
 * Writes a zip archive with libzip into a temporary file beside the target, then puts it in place
 * through the Env. writeZipArchive makes and closes the temporary file, and buildArchive has
 * libzip open it afresh. addItems registers one ItemSource per item, whose readItem callback opens
 * and reads the source through the Env, so the sources' faults come from the Env too. All sources
 * share one BuildState that holds the running byte count and the first failure, and that failure
 * is returned in place of libzip's generic message. After a whole build the file gets its
 * permissions, is synced and replaces the target; on any failure it is removed instead.
 */
#include "platform/zip/zip_archive.h"

#include <sys/stat.h>
#include <zip.h>

#include <memory>
#include <optional>

#include "platform/file.h"

namespace veldiag::platform {

namespace fs = std::filesystem;

namespace {

// zlib's own default level, which common zip tools use too; libzip's default is the slowest, 9.
constexpr zip_uint32_t kDeflateLevel = 6;

// The first failure of a source, kept for the caller (libzip only keeps its own error code).
struct BuildState {
  // Shared by every ItemSource of one build; read is the total across all sources, not per item,
  // and is what control.read is given.
  const ZipWriteControl* control = nullptr;
  uint64_t read = 0;
  Status failure;
  // Keeps only the first failure: later failures are often caused by the first one and would hide
  // it.
  void note(const Status& status) {
    if (failure.isOk()) failure = status;
  }
};

// One item's bytes, given to libzip through a source callback that reads with File.
struct ItemSource {
  // Owned by libzip once zip_source_function succeeds: it is deleted by the ZIP_SOURCE_FREE
  // command, not by addItems.
  Env* env = nullptr;
  fs::path path;
  uint64_t size = 0;
  time_t modified = 0;
  File file;
  uint64_t position = 0;
  zip_error_t error;
  BuildState* build = nullptr;

  // Records both libzip's error code, which ZIP_SOURCE_ERROR hands back, and the Env's Status,
  // which buildArchive prefers when zip_close fails.
  int64_t fail(int zipError, const Status& status) {
    zip_error_set(&error, zipError, 0);
    build->note(status);
    return -1;
  }
};

zip_int64_t readItem(void* userdata, void* data, zip_uint64_t length, zip_source_cmd_t command) {
  auto* item = static_cast<ItemSource*>(userdata);
  switch (command) {
    case ZIP_SOURCE_OPEN: {
      auto opened = item->env->openHostFile(item->path, FileMode::kRead);
      if (!opened) return item->fail(ZIP_ER_OPEN, opened.status());
      item->file = std::move(*opened);
      item->position = 0;
      return 0;
    }
    case ZIP_SOURCE_READ: {
      const ZipWriteControl& control = *item->build->control;
      // The stop request is checked once per read, so a cancel takes effect at the next piece
      // libzip asks for.
      if (control.stop.stop_requested()) {
        return item->fail(ZIP_ER_CANCELLED, Status::cancelled("the zip was cancelled"));
      }
      auto read = item->file.readAt(item->position, data, length);
      if (!read) return item->fail(ZIP_ER_READ, read.status());
      item->position += *read;
      item->build->read += *read;
      if (control.read) control.read(item->build->read);
      return static_cast<zip_int64_t>(*read);
    }
    case ZIP_SOURCE_CLOSE: {
      Status closed = item->file.close();
      if (!closed.isOk()) return item->fail(ZIP_ER_CLOSE, closed);
      return 0;
    }
    case ZIP_SOURCE_STAT: {
      auto* st = static_cast<zip_stat_t*>(data);
      zip_stat_init(st);
      st->valid = ZIP_STAT_SIZE | ZIP_STAT_MTIME;
      st->size = item->size;
      st->mtime = item->modified;
      // The stat gives only the size and mtime from hostFacts, taken before the build; the bytes
      // are read later, in zip_close.
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&item->error, data, length);
    case ZIP_SOURCE_FREE:
      zip_error_fini(&item->error);
      delete item;
      return 0;
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                            ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
      zip_error_set(&item->error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

Status zipError(zip_t* archive, const std::string& what) {
  return Status::ioError(what + ": " + zip_strerror(archive));
}

// Adds every item to the open archive; the first failure comes back.
Status addItems(Env& env, zip_t* archive, const std::vector<ZipItem>& items, BuildState& build) {
  for (const ZipItem& item : items) {
    auto facts = env.hostFacts(item.source);
    if (!facts) return retitled(facts.status(), "read " + item.source.string());
    auto* source = new ItemSource;
    source->env = &env;
    source->path = item.source;
    source->size = facts->length;
    source->modified = std::chrono::system_clock::to_time_t(facts->modified);
    source->build = &build;
    zip_error_init(&source->error);
    zip_source_t* zs = zip_source_function(archive, readItem, source);
    if (zs == nullptr) {
      zip_error_fini(&source->error);
      delete source;
      return zipError(archive, "add " + item.name);
    }
    zip_int64_t index = zip_file_add(archive, item.name.c_str(), zs, ZIP_FL_ENC_GUESS);
    if (index < 0) {
      // zip_source_free sends ZIP_SOURCE_FREE, which deletes the ItemSource, so it is not deleted
      // here.
      zip_source_free(zs);
      return zipError(archive, "add " + item.name);
    }
    const auto at = static_cast<zip_uint64_t>(index);
    // The source still exists here because the archive holds it until zip_close or zip_discard.
    if (zip_set_file_compression(archive, at, ZIP_CM_DEFLATE, kDeflateLevel) != 0 ||
        zip_file_set_mtime(archive, at, source->modified, 0) != 0) {
      return zipError(archive, "add " + item.name);
    }
  }
  return Status::ok();
}

// Builds the archive at path (an existing empty file, replaced by libzip's own write).
Status buildArchive(Env& env, const fs::path& path, const std::vector<ZipItem>& items,
                    const ZipWriteControl& control) {
  int error = 0;
  // libzip takes the name as narrow text: the path's bytes on Linux, UTF-8 on Windows.
  zip_t* archive = zip_open(path.string().c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (archive == nullptr) {
    zip_error_t e;
    zip_error_init_with_code(&e, error);
    Status failed = Status::ioError("create " + path.string() + ": " + zip_error_strerror(&e));
    zip_error_fini(&e);
    return failed;
  }
  BuildState build;
  build.control = &control;
  Status added = addItems(env, archive, items, build);
  if (!added.isOk()) {
    zip_discard(archive);
    return added;
  }
  // libzip reads and deflates the sources only now, so source failures and cancels surface at this
  // call.
  if (zip_close(archive) != 0) {
    Status failed =
        build.failure.isOk() ? zipError(archive, "write " + path.string()) : build.failure;
    // A failed zip_close leaves the archive open, so it still has to be discarded.
    zip_discard(archive);
    return failed;
  }
  return Status::ok();
}

}  // namespace

Status writeZipArchive(Env& env, const fs::path& zipPath, const std::vector<ZipItem>& items,
                       const ZipWriteControl& control) {
  // Checked before the temporary file exists, so an archive already at zipPath is left alone.
  if (items.empty()) return Status::invalidArgument("no files to put in " + zipPath.string());
  fs::path temp;
  {
    auto made = env.createTemporaryBeside(zipPath, &temp);
    if (!made) return made.status();
    // The handle is closed at once because libzip opens and truncates the file by its own path.
    Status closed = made->close();
    if (!closed.isOk()) {
      (void)env.removeHostFile(temp);  // the close's failure is what the caller hears
      return closed;
    }
  }
  Status result = buildArchive(env, temp, items, control);
  if (result.isOk()) {
    // The temporary file's permissions are set to what creationPermissions gives for 0666 before
    // the archive takes its name.
    result = env.setPathPermissions(temp, env.creationPermissions(0666));
  }
  if (result.isOk()) {
    auto written = env.openHostFile(temp, FileMode::kReadWrite);
    // The synced bytes reach the disk before the rename, so the name never points at an archive
    // that is only partly written.
    result = written ? written->sync() : written.status();
  }
  if (result.isOk()) result = env.replaceFile(temp, zipPath);
  if (!result.isOk()) (void)env.removeHostFile(temp);  // the earlier archive stays; result says why
  return result;
}

}  // namespace veldiag::platform
