// Fixtures for the diagnosis tests; see diagnosis_test_fixture.h.
#include "diagnosis/diagnosis_test_fixture.h"

#include <algorithm>

#include "base/text.h"
#include "fileaccess/path_routines.h"
#include "platform/testing/test_folder.h"
#include "schema/schema.h"

namespace veldiag::diagnosis::testing {

void DiagnosisTest::SetUp() {
  TableStoreTest::SetUp();
  // The run's installation is at C:\Quenvale on sessionEnv(), and its store is what session()
  // returns to the base fixture.
  m_run = std::make_unique<RunSession>(
      fileaccess::Installation::atAppPath("C:\\Quenvale", sessionEnv()));
}

void DiagnosisTest::TearDown() {
  // The run is dropped before the base TearDown, the reverse of the order in SetUp.
  m_run.reset();
  TableStoreTest::TearDown();
}

void DiagnosisTest::setCurrent(schema::TableDefinition definition, tablestore::TableHandle table,
                               std::string path) {
  // The definition, handle and path are replaced together as one table under test.
  run().current = TableUnderTest{std::move(definition), table, std::move(path)};
}

std::string DiagnosisTest::dbWin(const std::string& belowDb) {
  return win("Databases\\Quenvale\\" + belowDb);
}

std::filesystem::path DiagnosisTest::dbHost(const std::string& belowDb) const {
  return host("Databases\\Quenvale\\" + belowDb);
}

void DiagnosisTest::writeSchemaTable(const std::string& belowDb, const std::vector<Row>& rows,
                                     const std::vector<std::string>& without) {
  schema::TableDefinition definition =
      schema::GetTableDefinition(fileaccess::FileNameOf(belowDb, false));
  dbf::TableLayout layout;
  for (const schema::FieldDefinition& f : definition.Fields) {
    // Fields named in without are left out, giving a table that lacks those columns.
    if (std::find(without.begin(), without.end(), f.Name) != without.end()) continue;
    dbf::FieldInfo info;
    info.name = toUpper(f.Name);
    info.type = f.Type;
    info.length = f.Width;
    info.decimals = f.Decimals;
    // A memo field four wide switches the whole table's layout to the Visual FoxPro format.
    if (f.Type == 'M' && f.Width == 4) layout.format = dbf::TableLayout::Format::kVisualFoxPro;
    layout.fields.push_back(info);
  }
  // A name with no defined fields still gets a table, with one field ID of length 7.
  if (layout.fields.empty()) {
    dbf::FieldInfo info;
    info.name = "ID";
    info.length = 7;
    layout.fields.push_back(info);
  }
  tablestore::testing::writeTable(dbHost(belowDb), layout, rows);
}

void DiagnosisTest::writeOtherTable(const std::string& belowDb) {
  dbf::TableLayout layout;
  dbf::FieldInfo info;
  info.name = "ID";
  info.length = 7;
  layout.fields.push_back(info);
  // The table always holds one row, A1.
  tablestore::testing::writeTable(dbHost(belowDb), layout, {{"A1"}});
}

void DiagnosisTest::putFile(const std::string& belowDb, const std::string& bytes) {
  // Missing parent folders are made first, so a path such as MATH\course.ini works in a fresh
  // tree.
  std::filesystem::create_directories(dbHost(belowDb).parent_path());
  platform::testing::writeBytes(dbHost(belowDb), bytes);
}

}  // namespace veldiag::diagnosis::testing
