#include "sample/table_sink.h"

#include <cstdio>

#include "sample/index_writer.h"

namespace veldiag::sample {

Result<std::unique_ptr<TableSink>> TableSink::create(dbf::Engine& engine,
                                                     const std::filesystem::path& path,
                                                     const TableBlueprint& blueprint,
                                                     std::chrono::year_month_day day) {
  auto table = engine.create(path, blueprint.layout);
  if (!table) return table.status();
  return std::unique_ptr<TableSink>(new TableSink(std::move(*table), path, day, blueprint.tags));
}

TableSink::TableSink(std::unique_ptr<dbf::Table> table, std::filesystem::path path,
                     std::chrono::year_month_day day, std::vector<schema::TagDefinition> tags)
    : m_table(std::move(table)), m_path(std::move(path)), m_day(day), m_tags(std::move(tags)) {}

TableSink::~TableSink() {
  if (m_table) (void)m_table->close();  // an abandoned sink: the caller already has a failure
}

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
  ++m_recordCount;
  return Status::ok();
}

Status TableSink::close() {
  if (!m_table) return Status::ok();
  int rc = m_table->close();
  Status st = rc == dbf::kOk ? Status::ok() : failure("cannot close");
  m_table.reset();
  if (!st) return st;
  VELDIAG_RETURN_IF_ERROR(stampTableDate(m_path, m_day));
  // The engine cannot create a table with its tags yet, so the index is built once the table is
  // complete.
  return writeProductionIndex(m_path, m_tags);
}

Status stampTableDate(const std::filesystem::path& path, std::chrono::year_month_day day) {
  std::FILE* file = std::fopen(path.c_str(), "r+b");
  if (file == nullptr) return Status::fromErrno(errno, path.string());
  const unsigned char date[3] = {static_cast<unsigned char>(int(day.year()) % 100),
                                 static_cast<unsigned char>(unsigned(day.month())),
                                 static_cast<unsigned char>(unsigned(day.day()))};
  bool ok = std::fseek(file, 1, SEEK_SET) == 0 && std::fwrite(date, 1, 3, file) == 3;
  ok = std::fflush(file) == 0 && ok;
  ok = std::fclose(file) == 0 && ok;
  if (!ok) return Status::ioError(path.string() + ": cannot date the header");
  return Status::ok();
}

}  // namespace veldiag::sample
