// One table of the sample installation being written: created empty from its blueprint (with
// its production index, tags and all), then filled record by record (the generators stream, so
// no table is ever held in memory), then closed with its header dated to the installation's day,
// so that the same seed and day give byte-identical files. Engine failures come back as Status
// values naming the table.
//
// The records go in with the index left closed, and the engine rebuilds every tag once at the
// end from sorted keys: a million inserts into a live index would cost many times more.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>

#include "base/result.h"
#include "dbf/engine.h"
#include "sample/table_blueprint.h"

namespace veldiag::sample {

class TableSink {
 public:
  // Creates the table (and its memo file) at path; fails when it exists or cannot be written.
  static Result<std::unique_ptr<TableSink>> create(dbf::Engine& engine,
                                                   const std::filesystem::path& path,
                                                   const TableBlueprint& blueprint,
                                                   std::chrono::year_month_day day);
  // Starts the table at path as a copy of an empty template table written by create() (its memo
  // file and index copied with it, through the engine's Env), which spares the engine's
  // per-file work of creating it anew. Fails when path exists or a copy cannot be written.
  static Result<std::unique_ptr<TableSink>> fromTemplate(dbf::Engine& engine,
                                                         const std::filesystem::path& templatePath,
                                                         const std::filesystem::path& path,
                                                         std::chrono::year_month_day day);
  ~TableSink();
  TableSink(const TableSink&) = delete;
  TableSink& operator=(const TableSink&) = delete;

  // REQUIRES: the table has a field of that name (the generators write schema tables only).
  dbf::Field* field(std::string_view name);

  // A new blank record in the buffer; fill its fields, then append it.
  Status startRecord();
  Status append();
  // Stores values into the record being filled; failures surface at append().
  void setText(dbf::Field* field, std::string_view text) { (void)field->assignText(text); }
  void setText(std::string_view name, std::string_view text) { setText(field(name), text); }
  void setNumber(dbf::Field* field, long value) { (void)field->assignLong(int32_t(value)); }
  void setNumber(std::string_view name, long value) { setNumber(field(name), value); }
  void setMemo(dbf::Field* field, std::string_view text) { (void)field->memoAssign(text); }
  void setMemo(std::string_view name, std::string_view text) { setMemo(field(name), text); }

  uint64_t recordCount() const { return m_recordCount; }
  const std::filesystem::path& path() const { return m_path; }

  // Writes what is pending, closes, has the engine rebuild the production index from the records
  // and dates the header. The sink is unusable afterwards.
  Status close();

 private:
  TableSink(dbf::Engine& engine, std::filesystem::path path, std::chrono::year_month_day day,
            bool hasIndex);
  Status failure(std::string_view what) const;
  Status rebuildIndex();

  dbf::Engine& m_engine;
  // Opens the table without its index while the records go in (through m_engine's Env);
  // declared before m_table so that it outlives it.
  dbf::Engine m_recordEngine;
  std::unique_ptr<dbf::Table> m_table;
  std::filesystem::path m_path;
  std::chrono::year_month_day m_day;
  bool m_hasIndex = false;
  uint64_t m_recordCount = 0;
};

// Sets the last-update date of a table header (bytes 1 to 3) to day.
Status stampTableDate(platform::Env& env, const std::filesystem::path& path,
                      std::chrono::year_month_day day);

}  // namespace veldiag::sample
