// Fixtures for the table store's tests; see table_store_fixture.h.
#include "tablestore/testing/table_store_fixture.h"

#include "base/text.h"
#include "dbf/codes.h"
#include "dbf/lock_layout.h"
#include "fileaccess/installation.h"
#include "platform/file.h"
#include "platform/testing/test_env.h"
#include "tablestore/engine_session.h"
#include "tablestore/repair_file_ops.h"
#include "tablestore/table_repair.h"

namespace veldiag::tablestore::testing {

// Makes the installation's two database folders in the tree before the Env exists, then points
// drive C:, the current folder and the temp folder into the tree's "c" folder, so "C:\Quenvale"
// resolves to host(""). The session is started last because it needs m_env.
void TableStoreTest::SetUp() {
  m_tree.folder("c/Quenvale/Databases/Quenvale");
  m_tree.folder("c/Quenvale/Databases/Blank");
  platform::HostConfig config;
  config.drives['C'] = m_tree.path() / "c";
  config.currentFolder = m_tree.path() / "c";
  config.tempFolder = m_tree.path() / "c" / "Temp";
  m_env = platform::testing::mappedEnv(config);
  newSession();
}

// Releases objects in order of dependence: first the session, which runs on the FaultEnv or on
// m_env, then the FaultEnv, which wraps m_env, then m_env itself.
void TableStoreTest::TearDown() {
  m_session.reset();
  m_fault.reset();
  m_env.reset();
}

void TableStoreTest::newSession() {
  // Resetting before building the new session means the old and new sessions never exist together
  // on the same installation.
  m_session.reset();
  m_session = std::make_unique<StoreSession>(
      fileaccess::Installation::atAppPath("C:\\Quenvale", sessionEnv()));
}

platform::Env& TableStoreTest::sessionEnv() {
  // m_fault is set only by useFaultEnv and is kept until TearDown, so once a test switches to it,
  // every later session runs on it.
  if (m_fault) return *m_fault;
  return *m_env;
}

platform::FaultEnv& TableStoreTest::useFaultEnv() {
  // Only the first call builds the FaultEnv and restarts the session. Later calls return the same
  // FaultEnv and keep the current session.
  if (!m_fault) {
    m_fault = std::make_unique<platform::FaultEnv>(*m_env);
    newSession();
  }
  return *m_fault;
}

std::filesystem::path TableStoreTest::host(const std::string& belowApp) const {
  // Backslashes are turned into slashes at every depth, so a Windows-style relative path joins
  // onto the host tree under c/Quenvale.
  return m_tree.path() / "c" / "Quenvale" / replaceAll(belowApp, "\\", "/");
}

std::string TableStoreTest::win(const std::string& belowApp) { return "C:\\Quenvale\\" + belowApp; }

void writeTable(const std::filesystem::path& path, const dbf::TableLayout& layout,
                const std::vector<Row>& rows, const std::vector<size_t>& deleted) {
  dbf::Engine engine(platform::testing::systemEnv());
  // Both the table and its memo file are removed first, so create starts from nothing even when a
  // test writes the same path twice.
  engine.setAccessMode(dbf::AccessMode::kExclusive);
  std::filesystem::create_directories(path.parent_path());
  std::filesystem::remove(path);
  std::filesystem::remove(dbf::memoPathFor(engine.env(), path));
  auto made = engine.create(path, layout);
  // Each ASSERT_* in this void helper returns from writeTable only, which can leave a table half
  // written. A caller that goes on must check HasFatalFailure.
  ASSERT_TRUE(made.isOk()) << made.status().toString();
  std::unique_ptr<dbf::Table> table = std::move(made).value();
  for (size_t r = 0; r < rows.size(); ++r) {
    ASSERT_EQ(table->appendStart(false), dbf::kOk);
    table->blank();
    for (size_t i = 0; i < rows[r].size(); ++i) {
      // Engine fields are numbered from 1, so value i of a row goes to field i+1. A row with fewer
      // values than fields leaves the rest as blank() set them.
      dbf::Field* f = table->field(int(i) + 1);
      if (dbf::isMemoType(f->type())) {
        ASSERT_EQ(f->memoAssign(rows[r][i]), dbf::kOk);
      } else {
        ASSERT_EQ(f->assignText(rows[r][i]), dbf::kOk);
      }
    }
    ASSERT_EQ(table->append(), dbf::kOk);
    // A row is deleted right after its append. For example, deleted {1} with three rows deletes
    // only the second row written.
    for (size_t d : deleted) {
      if (d == r) {
        ASSERT_EQ(table->deleteRecord(), dbf::kOk);
      }
    }
  }
  ASSERT_EQ(table->close(), dbf::kOk);
}

TableContents readTable(const std::filesystem::path& path, std::string* reason) {
  TableContents out;
  dbf::Engine engine(platform::testing::systemEnv());
  engine.setAccessMode(dbf::AccessMode::kReadOnly);
  engine.setAutoOpen(false);
  std::unique_ptr<dbf::Table> table = engine.open(path);
  if (!table) {
    // out is returned empty, so an empty fieldNames is how the caller learns that the table did
    // not open.
    if (reason != nullptr) *reason = engine.lastFailure().toString();
    return out;
  }
  for (int i = 1; i <= table->numFields(); ++i) {
    out.fieldNames.emplace_back(table->field(i)->name());
  }
  // The loop runs while top and skip return kOk and ends at the first other code. Deleted records
  // are skipped, so rows holds live records only.
  for (int rc = table->top(); rc == dbf::kOk; rc = table->skip(1)) {
    if (table->isDeleted()) continue;
    Row row;
    for (int i = 1; i <= table->numFields(); ++i) {
      dbf::Field* f = table->field(i);
      if (dbf::isMemoType(f->type())) {
        row.push_back(f->memoText());
      } else if (f->type() == 'C') {
        row.emplace_back(trimRightBlanks(f->raw()));
      } else {
        row.emplace_back(trimBlanks(f->raw()));
      }
    }
    out.rows.push_back(row);
  }
  return out;
}

OtherProgramHoldsOpen::OtherProgramHoldsOpen(const std::filesystem::path& table) {
  platform::File held;  // in the child, open until it ends (it ends without closing anything)
  auto child = platform::ChildProcess::forkHolding([&]() -> std::string {
    auto file = platform::testing::systemEnv().openHostFile(table, platform::FileMode::kReadWrite);
    if (!file) return "n";
    held = std::move(file).value();
    // The shared lock covers the engine's open-marker range, the bytes the engine uses to mark a
    // table as open.
    Status locked = held.lock(dbf::openMarker().offset, dbf::openMarker().length,
                              platform::LockKind::kShared, {}, "held");
    return locked ? "y" : "n";
  });
  // When the fork fails, m_child stays default-made and m_holding stays false, so holding()
  // reports no lock.
  if (!child) return;
  m_child = std::move(child).value();
  // m_holding becomes true only when the line read is exactly "y\n". Any other line, including a
  // child that failed to open or lock, leaves it false.
  m_holding = m_child.readLine() == "y\n";
}

OtherProgramHoldsOpen::~OtherProgramHoldsOpen() = default;  // the child ends when let go

}  // namespace veldiag::tablestore::testing
