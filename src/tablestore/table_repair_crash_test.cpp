// The repair killed at every point: a child process repairs a damaged table and kills itself
// (SIGKILL) right after its Nth file operation; the parent then recovers as the next run would
// and requires the table to be either repaired with every live record or byte for byte what it
// was. N runs from 1 until a child finishes its repair unharmed.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/fault_injection.h"
#include "tablestore/repair_backup.h"
#include "tablestore/repair_file_ops.h"
#include "tablestore/repair_manifest.h"
#include "tablestore/repair_recovery.h"
#include "tablestore/table_open.h"
#include "tablestore/testing/table_store_fixture.h"

namespace veldiag::tablestore {
namespace {

using testing::fileBytes;
using testing::Row;

constexpr const char* kTable = "Databases\\Quenvale\\quests.dbf";
constexpr const char* kMemo = "Databases\\Quenvale\\quests.fpt";
constexpr const char* kTemplate = "Databases\\Blank\\quests.dbf";

dbf::TableLayout questsLayout(bool withExtraField = false) {
  dbf::TableLayout layout;
  auto f = [](const char* name, char type, int length) {
    dbf::FieldInfo info;
    info.name = name;
    info.type = type;
    info.length = length;
    return info;
  };
  layout.fields = {f("QUEST_ID", 'C', 7), f("QUESTION", 'M', 0), f("ESSAY", 'N', 1)};
  if (withExtraField) layout.fields.push_back(f("EXAM_ID", 'C', 7));
  return layout;
}

class RepairCrashTest : public testing::TableStoreTest {};

struct RecoveryEntry {
  const char* name;
  bool throughOpen;  // the open's own recovery of one table; else the diagnosis's folder-wide call
  bool templateGainedField;  // the rebuild copies record by record instead of in one pass
};

TEST_F(RepairCrashTest, KilledAtAnyPointTheTableIsRepairedOrAsItWas) {
  const std::vector<Row> rows = {{"Q000001", "What is 2+2?", "0"},
                                 {"Q000002", "Name a colour", "1"},
                                 {"Q000003", "", "0"},
                                 {"Q000004", "Explain\r\ngravity", "1"}};
  for (const RecoveryEntry& entry :
       {RecoveryEntry{"recovered as the next open does", true, false},
        RecoveryEntry{"recovered by the folder-wide call", false, false},
        RecoveryEntry{"record-by-record rebuild, recovered by the folder-wide call", false,
                      true}}) {
    std::vector<Row> live = {rows[0], rows[2], rows[3]};
    if (entry.templateGainedField) {
      for (Row& r : live) r.push_back("");
    }
    SCOPED_TRACE(entry.name);
    int kills = 0;
    int restored = 0;
    int completed = 0;
    for (int n = 1; n < 200; ++n) {
      SCOPED_TRACE("killed after file operation " + std::to_string(n));
      std::filesystem::remove_all(host("Databases"));
      std::filesystem::remove_all(host("DiagnosticInfo"));
      testing::writeTable(host(kTable), questsLayout(), rows, {1});
      testing::writeTable(host(kTemplate), questsLayout(entry.templateGainedField), {});
      testing::putBytes(host(kTable), testing::withLE32(fileBytes(host(kTable)), 4, 400));
      const std::string damaged = fileBytes(host(kTable));
      const std::string memo = fileBytes(host(kMemo));

      pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        platform::killAfterFileOperation(n);
        TableHandle table = OpenTable(win(kTable));
        ::_exit(table != nullptr ? 0 : 1);
      }
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
      if (!killed) {
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_GT(kills, 10);
        break;
      }
      ++kills;

      // The next run: the recovery alone must find the table repaired or as it was.
      resetEngineForTesting();
      InitEngine();
      if (entry.throughOpen) {
        for (const auto& action : recoverTable(win(kTable))) {
          EXPECT_TRUE(action.status.isOk()) << action.status.toString();
        }
      } else {
        for (const auto& action : RecoverInterruptedRepairs(win("Databases"))) {
          EXPECT_TRUE(action.status.isOk()) << action.status.toString();
        }
      }
      bool asFound = fileBytes(host(kTable)) == damaged && fileBytes(host(kMemo)) == memo;
      bool repaired = testing::readTable(host(kTable)).rows == live;
      EXPECT_TRUE(asFound || repaired);
      if (asFound) ++restored;
      if (repaired) ++completed;
      for (const char* leftover : {"quests_fix.dbf", "quests_fix.fpt", "quests_fix.cdx"}) {
        EXPECT_FALSE(std::filesystem::exists(host(std::string("Databases\\Quenvale\\") + leftover)))
            << leftover;
      }
      // Then the open (which repairs again what was put back) leaves nothing unfinished.
      TableHandle table = OpenTable(win(kTable));
      ASSERT_NE(table, nullptr);
      CloseTable(table);
      EXPECT_EQ(testing::readTable(host(kTable)).rows, live);
      for (const auto& path : findManifests(backupRoot())) {
        auto m = readManifest(path);
        ASSERT_TRUE(m.isOk());
        EXPECT_FALSE(isUnfinished(m->state)) << path;
      }
      if (HasFailure()) break;
    }
    RecordProperty(std::string(entry.throughOpen ? "kills_open" : "kills_folder"), kills);
    std::printf("%s: %d kills, %d found as they were, %d found repaired\n", entry.name, kills,
                restored, completed);
    EXPECT_GT(restored, 0);
    EXPECT_GT(completed, 0);
  }
}

}  // namespace
}  // namespace veldiag::tablestore
