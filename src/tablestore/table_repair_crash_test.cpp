// The repair killed at every point: a child process repairs a damaged table on a FaultEnv that
// kills it (SIGKILL) right after its Nth durable step (a file synced or truncated, a rename, a
// remove, a folder made or synced, by the repair or by its engine); the parent then recovers on
// the plain Env as the next run would and requires the table to be either repaired with every
// live record or byte for byte what it was. N runs from 1 until a child finishes its repair
// unharmed.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <memory>

#include "fileaccess/installation.h"
#include "platform/fault_env.h"
#include "platform/testing/byte_patch.h"
#include "platform/testing/test_env.h"
#include "platform/testing/test_folder.h"
#include "tablestore/repair_backup.h"
#include "tablestore/repair_file_ops.h"
#include "tablestore/repair_manifest.h"
#include "tablestore/repair_recovery.h"
#include "tablestore/table_open.h"
#include "tablestore/testing/table_store_fixture.h"

namespace veldiag::tablestore {

using platform::testing::readBytes;
using platform::testing::withLE32;
using platform::testing::writeBytes;
namespace {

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
  bool throughOpen;  // the open's own recovery of one table; else the installation-wide call
  bool templateGainedField;  // the rebuild copies record by record instead of in one pass
  // The killed run reached the installation through another host folder (a share mounted
  // elsewhere); the recovery runs with only the installation's own place.
  bool mountedElsewhere = false;
};

// Every file below the folder with its bytes.
std::map<std::string, std::string> filesBelow(const std::filesystem::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
    files[e.path().string()] = e.is_regular_file() ? readBytes(e.path()) : "<folder>";
  }
  return files;
}

TEST_F(RepairCrashTest, KilledAtAnyPointTheTableIsRepairedOrAsItWas) {
  const std::vector<Row> rows = {{"Q000001", "What is 2+2?", "0"},
                                 {"Q000002", "Name a colour", "1"},
                                 {"Q000003", "", "0"},
                                 {"Q000004", "Explain\r\ngravity", "1"}};
  for (const RecoveryEntry& entry :
       {RecoveryEntry{"recovered as the next open does", true, false},
        RecoveryEntry{"recovered by the installation-wide call", false, false},
        RecoveryEntry{"record-by-record rebuild, recovered by the installation-wide call", false,
                      true},
        RecoveryEntry{"killed through another mount, recovered by the installation-wide call",
                      false, false, true}}) {
    std::vector<Row> live = {rows[0], rows[2], rows[3]};
    if (entry.templateGainedField) {
      for (Row& r : live) r.push_back("");
    }
    SCOPED_TRACE(entry.name);
    int kills = 0;
    int restored = 0;
    int completed = 0;
    for (int n = 1; n < 200; ++n) {
      SCOPED_TRACE("killed after durable step " + std::to_string(n));
      std::filesystem::remove_all(host("Databases"));
      std::filesystem::remove_all(host("DiagnosticInfo"));
      testing::writeTable(host(kTable), questsLayout(), rows, {1});
      testing::writeTable(host(kTemplate), questsLayout(entry.templateGainedField), {});
      writeBytes(host(kTable), withLE32(readBytes(host(kTable)), 4, 400));
      const std::string damaged = readBytes(host(kTable));
      const std::string memo = readBytes(host(kMemo));

      const std::filesystem::path mount = m_tree.path() / "mount";
      std::filesystem::remove(mount);
      if (entry.mountedElsewhere) {
        std::filesystem::create_directory_symlink(m_tree.path() / "c", mount);
      }
      pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        std::unique_ptr<platform::PosixEnv> elsewhere;
        if (entry.mountedElsewhere) {
          platform::HostConfig config = env().hostConfig();
          config.drives['C'] = mount;
          elsewhere = platform::testing::mappedEnv(config);
        }
        platform::FaultEnv fault(elsewhere ? *elsewhere : env());
        StoreSession childSession(fileaccess::Installation::atAppPath("C:\\Quenvale", fault));
        fault.killAfter(platform::FaultPoint::kDurable, n);
        TableHandle table = OpenTable(childSession, win(kTable));
        ::_exit(table != nullptr ? 0 : 1);
      }
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      std::filesystem::remove(mount);  // the share is now only where this process sees it
      bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
      if (!killed) {
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_GT(kills, 10);
        break;
      }
      ++kills;

      // The next run: the recovery alone must find the table repaired or as it was.
      newSession();
      if (entry.throughOpen) {
        for (const auto& action : recoverTable(installation(), win(kTable))) {
          EXPECT_TRUE(action.status.isOk()) << action.status.toString();
        }
      } else {
        // A read-only run changes nothing and says what it would do.
        const auto before = filesBelow(host(""));
        for (const auto& action : recoverInstallation(env(), win(""), true)) {
          EXPECT_TRUE(action.action.starts_with("would ")) << action.action;
          EXPECT_TRUE(action.status.isOk()) << action.status.toString();
        }
        EXPECT_EQ(filesBelow(host("")), before);
        for (const auto& action : recoverInstallation(env(), host("").string(), false)) {
          EXPECT_FALSE(action.action.starts_with("would ")) << action.action;
          EXPECT_TRUE(action.status.isOk()) << action.status.toString();
        }
      }
      bool asFound = readBytes(host(kTable)) == damaged && readBytes(host(kMemo)) == memo;
      bool repaired = testing::readTable(host(kTable)).rows == live;
      EXPECT_TRUE(asFound || repaired);
      if (asFound) ++restored;
      if (repaired) ++completed;
      for (const char* leftover : {"quests_fix.dbf", "quests_fix.fpt", "quests_fix.cdx"}) {
        EXPECT_FALSE(std::filesystem::exists(host(std::string("Databases\\Quenvale\\") + leftover)))
            << leftover;
      }
      // Then the open (which repairs again what was put back) leaves nothing unfinished.
      TableHandle table = OpenTable(session(), win(kTable));
      ASSERT_NE(table, nullptr);
      CloseTable(session(), table);
      EXPECT_EQ(testing::readTable(host(kTable)).rows, live);
      for (const auto& path : findManifests(env(), backupRoot(installation()))) {
        auto m = readManifest(env(), path);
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
