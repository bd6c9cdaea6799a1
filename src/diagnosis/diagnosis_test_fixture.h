// For tests only: a temporary installation (see the table store's fixture) with a writing run
// session on it, on the fixture's Env (run(); its store is the fixture's session()), and helpers
// that write the product's tables from their built-in definitions, put marker files in folders, and
// a window that records the progress it is shown and cancels after a given number of tables.
#pragma once

#include <string>
#include <vector>

#include "diagnosis/diagnose_folder.h"
#include "diagnosis/run_session.h"
#include "schema/table_definition.h"
#include "tablestore/testing/table_store_fixture.h"

namespace veldiag::diagnosis::testing {

using tablestore::testing::Row;

class DiagnosisTest : public tablestore::testing::TableStoreTest {
 public:
  void SetUp() override;
  void TearDown() override;

  RunSession& run() { return *m_run; }
  tablestore::StoreSession& session() override { return m_run->store; }
  // Makes the table the run's table under test.
  void setCurrent(schema::TableDefinition definition, tablestore::TableHandle table,
                  std::string path);

  // Writes belowDb ("MATH\\exams.dbf", below Databases\Quenvale) with the fields of the
  // definition named like the file (dropping the fields named in without), and the rows.
  void writeSchemaTable(const std::string& belowDb, const std::vector<Row>& rows,
                        const std::vector<std::string>& without = {});
  // A one-field table that no definition describes.
  void writeOtherTable(const std::string& belowDb);
  // An empty file named belowDb (a marker such as "MATH\\course.ini", or a damaged table).
  void putFile(const std::string& belowDb, const std::string& bytes = "");
  static std::string dbWin(const std::string& belowDb);
  std::filesystem::path dbHost(const std::string& belowDb) const;

  std::unique_ptr<RunSession> m_run;
};

// Records every percent shown; answers "cancelled" once cancelAfter tables were checked.
class RecordingWindow : public DiagnosisWindow {
 public:
  explicit RecordingWindow(int cancelAfter = -1) : m_cancelAfter(cancelAfter) {}
  void NotifyProgress(int16_t percent) override { percents.push_back(percent); }
  bool DiagnoseCancelled() override { return ++m_checked == m_cancelAfter; }
  std::vector<int16_t> percents;

 private:
  int m_cancelAfter;
  int m_checked = 0;
};

}  // namespace veldiag::diagnosis::testing
