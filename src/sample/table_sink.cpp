/*
 * Creates and fills one table through the dbf engine, then finishes it with a dated header.
 * create() and fromTemplate() set up the file and leave m_table opened by m_recordEngine, an
 * engine of its own that uses exclusive access and has auto-open turned off. startRecord(), the
 * set calls and append() then add the records one at a time. close() shuts that table and, only
 * when the table has tags and at least one record, reopens it through m_engine to rebuild the
 * index. Last, it writes the date into the header. Failures come back as Status values that carry
 * the path and the engine's last reason.
 */
#include "sample/table_sink.h"

#include <cstdio>
#include <cstdlib>

#include "sample/file_writer.h"

namespace veldiag::sample {

Result<std::unique_ptr<TableSink>> TableSink::create(dbf::Engine& engine,
                                                     const std::filesystem::path& path,
                                                     const TableBlueprint& blueprint,
                                                     std::chrono::year_month_day day) {
  // A blueprint with no tags has no index to rebuild, so that table keeps the handle
  // engine.create() returned and skips the close and reopen below.
  const bool hasIndex = !blueprint.layout.tags.empty();
  auto created = engine.create(path, blueprint.layout);
  if (!created) return created.status();
  std::unique_ptr<TableSink> sink(new TableSink(engine, path, day, hasIndex));
  if (!hasIndex) {
    sink->m_table = std::move(*created);
    return sink;
  }
  // The index stays as created (every tag, no keys) until close() rebuilds it.
  if ((*created)->close() != dbf::kOk) {
    return Status::ioError(path.string() +
                           ": cannot close the new table: " + (*created)->lastStatus().reason);
  }
  sink->m_table = sink->m_recordEngine.open(path);
  if (!sink->m_table) {
    return Status::ioError(path.string() + ": cannot reopen the new table: " +
                           sink->m_recordEngine.lastFailure().message());
  }
  return sink;
}

Result<std::unique_ptr<TableSink>> TableSink::fromTemplate(
    dbf::Engine& engine, const std::filesystem::path& templatePath,
    const std::filesystem::path& path, std::chrono::year_month_day day) {
  platform::Env& env = engine.env();
  // What a name leads to, links followed: a file, or a folder in its way.
  const auto exists = [&env](const std::filesystem::path& name) {
    return env.pathKind(name) != platform::Env::PathKind::kMissing;
  };
  // Refuses a target that exists in any form, so the copies below never land on an existing table.
  if (exists(path)) return Status::invalidArgument(path.string() + " already exists");
  // Memo and index first: the table file appears last, with everything it needs beside it.
  bool hasIndex = false;
  // A companion is copied only if the template has one. hasIndex becomes true only when the index
  // file is among them: a template with a memo file but no index copies one file and leaves
  // hasIndex false.
  for (const auto& companion :
       {dbf::memoPathFor(env, templatePath), dbf::ProductionIndex::pathFor(env, templatePath)}) {
    if (!exists(companion)) continue;
    hasIndex |= companion == dbf::ProductionIndex::pathFor(env, templatePath);
    const std::filesystem::path target = path.parent_path() / companion.filename();
    if (exists(target)) return Status::invalidArgument(target.string() + " already exists");
    VELDIAG_RETURN_IF_ERROR(copyFileAtomically(env, companion, target));
  }
  VELDIAG_RETURN_IF_ERROR(copyFileAtomically(env, templatePath, path));
  std::unique_ptr<TableSink> sink(new TableSink(engine, path, day, hasIndex));
  sink->m_table = sink->m_recordEngine.open(path);
  if (!sink->m_table) {
    return Status::ioError(path.string() + ": cannot open the copied template: " +
                           sink->m_recordEngine.lastFailure().message());
  }
  return sink;
}

TableSink::TableSink(dbf::Engine& engine, std::filesystem::path path,
                     std::chrono::year_month_day day, bool hasIndex)
    : m_engine(engine),
      m_recordEngine(engine.env()),
      m_path(std::move(path)),
      m_day(day),
      m_hasIndex(hasIndex) {
  // These settings apply to every table this engine opens, which here is only the table written
  // record by record.
  m_recordEngine.setAutoOpen(false);
  m_recordEngine.setAccessMode(dbf::AccessMode::kExclusive);
}

TableSink::~TableSink() {
  if (m_table) (void)m_table->close();  // an abandoned sink: the caller already has a failure
}

// Looks the name up on every call; a generator writing many records can fetch the pointer once and
// pass it to the set overloads that take a Field*.
dbf::Field* TableSink::field(std::string_view name) {
  dbf::Field* f = m_table->field(name);
  if (f == nullptr) {
    std::fprintf(stderr, "sample: table %s has no field %.*s\n", m_path.string().c_str(),
                 int(name.size()), name.data());
    std::abort();  // a generator bug, never a property of the user's input
  }
  return f;
}

Status TableSink::failure(std::string_view what) const {
  return Status::ioError(m_path.string() + ": " + std::string(what) + ": " +
                         m_table->lastStatus().reason);
}

Status TableSink::startRecord() {
  if (m_table->appendStart(false) != dbf::kOk) return failure("cannot start a record");
  m_table->blank();
  return Status::ok();
}

Status TableSink::append() {
  if (m_table->append() != dbf::kOk) return failure("cannot append a record");
  // Only successful appends are counted; close() uses the count to skip the index rebuild for an
  // empty table.
  ++m_recordCount;
  return Status::ok();
}

Status TableSink::close() {
  // A second close() returns ok and does nothing, so the header is not dated twice.
  if (!m_table) return Status::ok();
  int rc = m_table->close();
  Status st = rc == dbf::kOk ? Status::ok() : failure("cannot close");
  // Reset even when the close failed, so the destructor does not close the table again.
  m_table.reset();
  if (!st) return st;
  // An empty table's index is complete as created.
  if (m_hasIndex && m_recordCount > 0) VELDIAG_RETURN_IF_ERROR(rebuildIndex());
  // The stamp comes after every engine close in this method, so it is the last write to the
  // header.
  return stampTableDate(m_engine.env(), m_path, m_day);
}

Status TableSink::rebuildIndex() {
  auto table = m_engine.open(m_path);
  if (!table) {
    return Status::ioError(m_path.string() +
                           ": cannot open for its index: " + m_engine.lastFailure().message());
  }
  const int reindexed = table->reindex();
  // The reason is saved before close(), which may replace lastStatus. When the saved reason is
  // empty, as when only the close failed, the reason left after close is used instead.
  const std::string reason = table->lastStatus().reason;
  const int closed = table->close();
  if (reindexed != dbf::kOk || closed != dbf::kOk) {
    return Status::ioError(m_path.string() + ": cannot build the index: " +
                           (reason.empty() ? table->lastStatus().reason : reason));
  }
  return Status::ok();
}

Status stampTableDate(platform::Env& env, const std::filesystem::path& path,
                      std::chrono::year_month_day day) {
  auto file = env.openHostFile(path, platform::FileMode::kReadWrite);
  if (!file) return platform::retitled(file.status(), path.string());
  // The year is stored modulo 100, so a year ending in 07 gives the byte 7; the month and day are
  // stored as their numbers, starting at file offset 1.
  const unsigned char date[3] = {static_cast<unsigned char>(int(day.year()) % 100),
                                 static_cast<unsigned char>(unsigned(day.month())),
                                 static_cast<unsigned char>(unsigned(day.day()))};
  bool ok = file->writeAt(1, date, sizeof date).isOk();
  // The file is closed even when the write failed, and either failure yields the same error.
  ok = file->close().isOk() && ok;
  if (!ok) return Status::ioError(path.string() + ": cannot date the header");
  return Status::ok();
}

}  // namespace veldiag::sample
