// A check killed at every point of its rebuilds: a child process runs the whole check over an
// installation with two tables the engine refuses, on a FaultEnv that kills the process (SIGKILL)
// right after its Nth durable step (a file synced or truncated, a rename, a remove, a folder made
// or synced); the parent then runs the check again, as the next start would, and requires both
// tables back in their folders with every live record, and no repair left unfinished. N runs
// from 1 until a child's check finishes unharmed.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "diagnosis/check_installation.h"
#include "diagnosis/diagnosis_test_fixture.h"
#include "platform/fault_env.h"
#include "platform/testing/byte_patch.h"
#include "platform/testing/test_folder.h"
#include "tablestore/repair_backup.h"
#include "tablestore/repair_file_ops.h"
#include "tablestore/repair_manifest.h"

namespace veldiag::diagnosis {
namespace {

using testing::DiagnosisTest;
namespace store = tablestore::testing;
using store::Row;

class DiagnoseCrashTest : public DiagnosisTest {
 protected:
  // The table at belowDb with rows, its empty template in Databases\Blank, then a record count
  // the engine refuses. Returns its live records as read before the damage.
  std::vector<Row> writeDamaged(const std::string& belowDb, const std::vector<Row>& rows) {
    writeSchemaTable(belowDb, {});
    for (const auto& e : std::filesystem::directory_iterator(dbHost(belowDb).parent_path())) {
      if (e.path().stem() == dbHost(belowDb).stem()) {
        std::filesystem::copy_file(e.path(), host("Databases\\Blank") / e.path().filename(),
                                   std::filesystem::copy_options::overwrite_existing);
      }
    }
    writeSchemaTable(belowDb, rows);
    std::vector<Row> live = store::readTable(dbHost(belowDb)).rows;
    platform::testing::writeBytes(
        dbHost(belowDb),
        platform::testing::withLE32(platform::testing::readBytes(dbHost(belowDb)), 4, 400));
    return live;
  }
};

TEST_F(DiagnoseCrashTest, KilledAtAnyPointTheNextCheckFindsEveryTableWithEveryRecord) {
  struct Table {
    const char* belowDb;
    std::vector<Row> rows;
  };
  const std::vector<Table> tables = {
      {"users.dbf", {{"U1", "Ann", "pw", "F"}, {"U2", "Bob", "pw2", "T"}}},
      {"MATH\\exams.dbf",
       {{"E1", "U1", "N1", "20261201", "Algebra", "1", "P1"},
        {"E2", "U2", "N2", "20261202", "Geometry", "0", "P2"},
        {"E3", "U1", "N3", "20261203", "Vectors", "1", "P3"}}},
  };
  int kills = 0;
  for (int n = 1; n < 400; ++n) {
    SCOPED_TRACE("killed after durable step " + std::to_string(n));
    std::filesystem::remove_all(host("Databases"));
    std::filesystem::remove_all(host("DiagnosticInfo"));
    std::filesystem::create_directories(host("Databases\\Blank"));
    putFile("MATH\\course.ini");
    std::vector<std::vector<Row>> live;
    for (const Table& t : tables) live.push_back(writeDamaged(t.belowDb, t.rows));
    ASSERT_FALSE(live[1].empty());

    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      platform::FaultEnv fault(env());
      fault.killAfter(platform::FaultPoint::kDurable, n);
      (void)checkInstallation(fileaccess::Installation::atAppPath("C:\\Quenvale", fault),
                              CheckOptions{});
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;

    // The next check, a run of its own as a new process has it.
    ASSERT_TRUE(checkInstallation(installation(), CheckOptions{}).isOk());
    for (size_t i = 0; i < tables.size(); ++i) {
      SCOPED_TRACE(tables[i].belowDb);
      std::string reason;
      EXPECT_EQ(store::readTable(dbHost(tables[i].belowDb), &reason).rows, live[i]) << reason;
    }
    for (const auto& path :
         tablestore::findManifests(env(), tablestore::backupRoot(installation()))) {
      auto m = tablestore::readManifest(env(), path);
      ASSERT_TRUE(m.isOk());
      EXPECT_FALSE(tablestore::isUnfinished(m->state)) << path;
    }
    if (HasFailure() || !killed) break;
    ++kills;
  }
  std::printf("%d kills\n", kills);
  EXPECT_GT(kills, 11) << "more durable steps than one rebuild makes";
}

}  // namespace
}  // namespace veldiag::diagnosis
