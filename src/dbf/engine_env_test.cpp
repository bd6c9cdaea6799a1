// The engine reaches every file, and the clock, through the Env it was made with: a failure that
// Env gives at any step of a create, a pack or a reindex leaves the files as they were, and the
// header's date is the Env's today.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "dbf/dbf_layout.h"
#include "dbf/engine.h"
#include "dbf/table_verify.h"
#include "dbf/testing/test_tables.h"
#include "platform/fault_env.h"
#include "platform/testing/test_env.h"
#include "platform/testing/test_folder.h"

namespace veldiag::dbf {

using platform::FaultEnv;
using platform::FaultPoint;
using platform::testing::readBytes;
using platform::testing::systemEnv;
using platform::testing::TestFolder;
namespace {

using namespace testing;

TableLayout layoutWithMemoAndTags() {
  TableLayout layout;
  layout.fields = {fieldOf("NAME", 'C', 10), fieldOf("QTY", 'N', 5), fieldOf("NOTE", 'M', 0)};
  layout.tags = {{"NAME", "name", "", 0, false}, {"QTY", "qty", "", 25, false}};
  return layout;
}

// Appends n records (NAME R1, R2, ..., QTY the record number, a memo on each) and deletes every
// other one, so that a pack has something to remove.
void fill(Table& t, int n) {
  for (int i = 1; i <= n; ++i) {
    ASSERT_EQ(t.appendStart(false), kOk);
    t.blank();
    ASSERT_EQ(t.field("name")->assignText("R" + std::to_string(i)), kOk);
    ASSERT_EQ(t.field("qty")->assignLong(i), kOk);
    ASSERT_EQ(t.field("note")->memoAssign("note " + std::to_string(i)), kOk);
    ASSERT_EQ(t.append(), kOk);
    if (i % 2 == 0) {
      ASSERT_EQ(t.deleteRecord(), kOk);
    }
  }
  ASSERT_EQ(t.flush(), kOk);
}

// A table at path with its memo and index, 40 records (fill), closed.
void writeFilledTable(const std::filesystem::path& path) {
  Engine engine(systemEnv());
  auto created = engine.create(path, layoutWithMemoAndTags());
  ASSERT_TRUE(created.isOk()) << created.status().toString();
  fill(**created, 40);
  ASSERT_EQ((*created)->close(), kOk);
}

std::vector<std::string> namesIn(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Every write, sync and rename of a create is one the Env may fail; whichever fails, the create
// fails and leaves no file behind (neither the table's nor its memo's, index's or temporaries).
TEST(EngineEnv, CreateLeavesNothingBehindWhicheverStepFails) {
  for (FaultPoint point : {FaultPoint::kWrite, FaultPoint::kSync, FaultPoint::kRename}) {
    int steps = 0;
    {
      TestFolder dir;
      FaultEnv counting(systemEnv());
      Engine engine(counting);
      ASSERT_TRUE(engine.create(dir / "t.dbf", layoutWithMemoAndTags()).isOk());
      steps = counting.seen(point);
    }
    ASSERT_GE(steps, 3) << "the memo, the index and the table each take one at least";
    for (int nth = 1; nth <= steps; ++nth) {
      SCOPED_TRACE("point " + std::to_string(int(point)) + ", step " + std::to_string(nth));
      TestFolder dir;
      FaultEnv fault(systemEnv());
      fault.failAt(point, nth, ENOSPC);
      Engine engine(fault);
      auto created = engine.create(dir / "t.dbf", layoutWithMemoAndTags());
      EXPECT_FALSE(created.isOk());
      EXPECT_EQ(fault.failed(), 1);
      EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{});
    }
  }
}

// A pack or reindex whose new file cannot be written out or put in place keeps the old files,
// byte for byte, and leaves no temporary file beside them.
TEST(EngineEnv, PackAndReindexKeepTheOldFilesWhenTheSwapFails) {
  static const struct {
    const char* what;
    FaultPoint point;
    std::function<int(Table&)> run;
  } kCases[] = {
      {"pack, its copy's sync", FaultPoint::kSync, [](Table& t) { return t.pack(); }},
      {"pack, its copy's rename", FaultPoint::kRename, [](Table& t) { return t.pack(); }},
      {"reindex, the new index's sync", FaultPoint::kSync, [](Table& t) { return t.reindex(); }},
      {"reindex, the new index's rename", FaultPoint::kRename,
       [](Table& t) { return t.reindex(); }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    TestFolder dir;
    ASSERT_NO_FATAL_FAILURE(writeFilledTable(dir / "t.dbf"));
    const std::vector<std::string> names = namesIn(dir.path());
    std::vector<std::string> before;
    for (const std::string& name : names) before.push_back(readBytes(dir / name));

    FaultEnv fault(systemEnv());
    Engine engine(fault);
    engine.setAccessMode(AccessMode::kExclusive);
    auto table = engine.open(dir / "t.dbf");
    ASSERT_NE(table, nullptr) << engine.lastFailure().toString();
    fault.failAt(c.point, 1, EIO);
    EXPECT_NE(c.run(*table), kOk);
    EXPECT_EQ(fault.failed(), 1);
    EXPECT_EQ(namesIn(dir.path()), names);
    for (size_t i = 0; i < names.size(); ++i) {
      EXPECT_TRUE(readBytes(dir / names[i]) == before[i]) << names[i] << " changed";
    }
    // The table took its files back: it reads, finds keys, and packs once the Env lets it.
    fault.reset();
    EXPECT_EQ(table->recCount(), 40u);
    ASSERT_EQ(table->tagSelect(table->tag("name")), kOk);
    EXPECT_EQ(table->seek("R7"), kOk);
    EXPECT_EQ(table->pack(), kOk);
    EXPECT_EQ(table->recCount(), 20u);
    EXPECT_EQ(table->close(), kOk);
  }
}

// Windows (before its POSIX rename, and Wine always) refuses to rename a file over one that a
// handle holds open. The table lets go of its own handles on the old file before its rebuilt
// file takes the name, in either access mode, and works on the new file afterwards.
TEST(EngineEnv, PackAndReindexReplaceFilesThatNoHandleMayHoldOpen) {
  for (AccessMode mode : {AccessMode::kExclusive, AccessMode::kShared}) {
    SCOPED_TRACE(mode == AccessMode::kExclusive ? "exclusive" : "shared");
    TestFolder dir;
    ASSERT_NO_FATAL_FAILURE(writeFilledTable(dir / "t.dbf"));
    FaultEnv windowsLike(systemEnv());
    windowsLike.refuseReplacingOpenFiles();
    Engine engine(windowsLike);
    engine.setAccessMode(mode);
    auto table = engine.open(dir / "t.dbf");
    ASSERT_NE(table, nullptr) << engine.lastFailure().toString();
    ASSERT_EQ(table->pack(), kOk) << engine.lastFailure().toString();
    ASSERT_EQ(table->reindex(), kOk) << engine.lastFailure().toString();
    EXPECT_EQ(table->recCount(), 20u);
    ASSERT_EQ(table->tagSelect(table->tag("name")), kOk);
    EXPECT_EQ(table->seek("R7"), kOk);
    EXPECT_EQ(table->seek("R8"), kAfter) << "R8 was deleted and packed away";
    ASSERT_EQ(table->appendStart(false), kOk);
    ASSERT_EQ(table->field("name")->assignText("R99"), kOk);
    ASSERT_EQ(table->append(), kOk);
    ASSERT_EQ(table->close(), kOk);
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"t.cdx", "t.dbf", "t.fpt"}));

    Engine again(systemEnv());
    auto reopened = again.open(dir / "t.dbf");
    ASSERT_NE(reopened, nullptr) << again.lastFailure().toString();
    EXPECT_EQ(reopened->recCount(), 21u);
    ASSERT_EQ(reopened->tagSelect(reopened->tag("name")), kOk);
    EXPECT_EQ(reopened->seek("R99"), kOk);
    EXPECT_TRUE(verifyTable(*reopened).isSound()) << "the rebuilt files agree";
  }
}

// An Env whose clock shows a moment the test sets.
class SetClockEnv final : public platform::EnvWrapper {
 public:
  explicit SetClockEnv(platform::Env& target) : EnvWrapper(target) {}
  void set(std::chrono::system_clock::time_point now) { m_now = now; }
  std::chrono::system_clock::time_point now() override { return m_now; }

 private:
  std::chrono::system_clock::time_point m_now;
};

// The header's last-update date (year % 100, month, day) as the file holds it.
std::string headerDate(const std::filesystem::path& table) {
  return readBytes(table).substr(kDateOffset, 3);
}

// The date a header gets at that moment, in the machine's time zone as the Env gives it.
std::string dateBytesAt(platform::Env& env, std::chrono::system_clock::time_point when) {
  std::tm tm = env.localTime(when);
  return std::string{char((tm.tm_year + 1900) % 100), char(tm.tm_mon + 1), char(tm.tm_mday)};
}

// Create, append and pack date the header with the Env's today, not the machine's.
TEST(EngineEnv, TheHeaderIsDatedByTheEnvsClock) {
  using std::chrono::hours;
  using std::chrono::sys_days;
  using namespace std::chrono_literals;
  const auto created = sys_days{2031y / 5 / 17} + hours(12);
  const auto appended = sys_days{2032y / 11 / 3} + hours(12);
  const auto packed = sys_days{2033y / 2 / 28} + hours(12);
  TestFolder dir;
  SetClockEnv env(systemEnv());
  Engine engine(env);
  env.set(created);
  auto table = engine.create(dir / "t.dbf", layoutWithMemoAndTags());
  ASSERT_TRUE(table.isOk()) << table.status().toString();
  EXPECT_EQ(headerDate(dir / "t.dbf"), dateBytesAt(env, created));
  EXPECT_EQ((*table)->header().header.year, env.localTime(created).tm_year + 1900);

  env.set(appended);
  fill(**table, 3);
  EXPECT_EQ(headerDate(dir / "t.dbf"), dateBytesAt(env, appended));

  env.set(packed);
  ASSERT_EQ((*table)->pack(), kOk);
  EXPECT_EQ(headerDate(dir / "t.dbf"), dateBytesAt(env, packed));
  EXPECT_EQ((*table)->recCount(), 2u);
  EXPECT_EQ((*table)->close(), kOk);
  EXPECT_EQ(headerDate(dir / "t.dbf"), dateBytesAt(env, packed));
}

}  // namespace
}  // namespace veldiag::dbf
