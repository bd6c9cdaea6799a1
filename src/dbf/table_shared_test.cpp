// Shared access: two programs appending to one table at once lose nothing; two openers
// changing different fields of one record both keep their change; a file the account may not
// open gives kNoAccess and stays as it was (src/dbf/formats.md, "Locking").
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <set>

#include "base/text.h"
#include "dbf/engine.h"
#include "dbf/testing/test_tables.h"
#include "platform/testing/test_env.h"
#include "platform/testing/test_folder.h"

namespace veldiag::dbf {

using platform::testing::readBytes;
using platform::testing::systemEnv;
using platform::testing::TestFolder;
namespace {

using namespace testing;

TableLayout sharedLayout() {
  TableLayout layout;
  layout.fields = {fieldOf("WHO", 'C', 10), fieldOf("QTY", 'N', 6), fieldOf("NOTE", 'M', 0)};
  return layout;
}

// Appends n records tagged who; returns 0 when every append succeeded.
int appendMany(const std::filesystem::path& path, const std::string& who, int n) {
  Engine engine(systemEnv());
  auto t = engine.open(path);
  if (!t) return 10;
  for (int i = 0; i < n; ++i) {
    if (t->appendStart(false) != kOk) return 11;
    t->blank();
    if (t->field("who")->assignText(who) != kOk) return 12;
    if (t->field("qty")->assignLong(i) != kOk) return 13;
    if (i % 3 == 0 && t->field("note")->memoAssign(who + " memo " + std::to_string(i)) != kOk) {
      return 14;
    }
    if (t->append() != kOk) return 15;
  }
  return t->close() == kOk ? 0 : 16;
}

TEST(SharedAccess, TwoProcessesAppendingLoseNothing) {
  TestFolder dir;
  {
    Engine engine(systemEnv());
    ASSERT_TRUE(engine.create(dir / "t.dbf", sharedLayout()).isOk());
  }
  constexpr int kEach = 300;
  std::vector<pid_t> children;
  for (const char* who : {"first", "second"}) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) ::_exit(appendMany(dir / "t.dbf", who, kEach));
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  Engine engine(systemEnv());
  auto t = engine.open(dir / "t.dbf");
  ASSERT_NE(t, nullptr) << engine.lastFailure().toString();
  EXPECT_EQ(t->recCount(), 2u * kEach);
  std::set<std::string> seen;
  for (int rc = t->top(); rc == kOk; rc = t->skip()) {
    std::string who(trimBlanks(t->field("who")->raw()));
    int i = t->field("qty")->asLong();
    EXPECT_TRUE(seen.insert(who + "/" + std::to_string(i)).second) << "record written twice";
    std::string memo;
    EXPECT_EQ(t->field("note")->memoRead(&memo), kOk);
    EXPECT_EQ(memo, i % 3 == 0 ? who + " memo " + std::to_string(i) : "");
  }
  EXPECT_EQ(seen.size(), 2u * kEach);
}

TEST(SharedAccess, ChangesToDifferentFieldsOfOneRecordBothSurvive) {
  TestFolder dir;
  Engine one(systemEnv()), two(systemEnv());
  {
    auto created = one.create(dir / "t.dbf", sharedLayout());
    ASSERT_TRUE(created.isOk());
    ASSERT_EQ((*created)->appendStart(false), kOk);
    (*created)->blank();
    ASSERT_EQ((*created)->append(), kOk);
  }
  auto a = one.open(dir / "t.dbf");
  auto b = two.open(dir / "t.dbf");
  ASSERT_EQ(a->go(1), kOk);
  ASSERT_EQ(b->go(1), kOk);
  ASSERT_EQ(a->field("who")->assignText("from a"), kOk);
  ASSERT_EQ(b->field("qty")->assignLong(42), kOk);
  ASSERT_EQ(b->field("note")->memoAssign("from b"), kOk);
  ASSERT_EQ(a->flush(), kOk);
  ASSERT_EQ(b->flush(), kOk);
  ASSERT_EQ(a->go(1), kOk);
  EXPECT_EQ(a->field("who")->raw(), "from a    ");
  EXPECT_EQ(a->field("qty")->asLong(), 42);
  EXPECT_EQ(a->field("note")->memoText(), "from b");
}

TEST(SharedAccess, ScanFindsRecordsAppendedMeanwhile) {
  TestFolder dir;
  Engine writerEngine(systemEnv()), readerEngine(systemEnv());
  readerEngine.setOptimize(true);
  auto writer = writerEngine.create(dir / "t.dbf", sharedLayout());
  ASSERT_TRUE(writer.isOk());
  auto add = [&](int qty) {
    ASSERT_EQ((*writer)->appendStart(false), kOk);
    (*writer)->blank();
    ASSERT_EQ((*writer)->field("qty")->assignLong(qty), kOk);
    ASSERT_EQ((*writer)->append(), kOk);
  };
  add(1);
  add(2);
  auto reader = readerEngine.open(dir / "t.dbf");
  ASSERT_NE(reader, nullptr);
  ASSERT_EQ(reader->top(), kOk);
  ASSERT_EQ(reader->skip(), kOk);
  EXPECT_EQ(reader->field("qty")->asLong(), 2);
  add(3);
  ASSERT_EQ(reader->skip(), kOk) << "the record appended after the reader's window was read";
  EXPECT_EQ(reader->recNo(), 3u);
  EXPECT_EQ(reader->field("qty")->asLong(), 3);
  EXPECT_EQ(reader->skip(), kEof);
  EXPECT_EQ(reader->recCount(), 3u);
}

bool makeImmutable(const std::filesystem::path& path, bool on) {
  std::string cmd =
      std::string("chattr ") + (on ? "+i" : "-i") + " '" + path.string() + "' 2>/dev/null";
  return std::system(cmd.c_str()) == 0;
}

// Opens path as the account nobody in a child process; returns the engine's code, or 1000
// when the child could not switch accounts.
int openAsNobody(const std::filesystem::path& path) {
  pid_t pid = ::fork();
  if (pid == 0) {
    struct passwd* pw = ::getpwnam("nobody");
    if (!pw || ::setgid(pw->pw_gid) != 0 || ::setuid(pw->pw_uid) != 0) ::_exit(255);
    Engine engine(systemEnv());
    auto t = engine.open(path);
    ::_exit(t ? 0 : -engine.errorCode());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) == 255) return 1000;
  return -WEXITSTATUS(status);
}

TEST(SharedAccess, NoAccessGivesMinus60AndChangesNothing) {
  TestFolder dir;
  {
    Engine engine(systemEnv());
    auto created = engine.create(dir / "t.dbf", sharedLayout());
    ASSERT_TRUE(created.isOk());
  }
  std::string before = readBytes(dir / "t.dbf");
  if (::geteuid() != 0) {
    std::filesystem::permissions(dir / "t.dbf", std::filesystem::perms::none);
    Engine engine(systemEnv());
    EXPECT_EQ(engine.open(dir / "t.dbf"), nullptr);
    EXPECT_EQ(engine.errorCode(), kNoAccess);
    std::filesystem::permissions(dir / "t.dbf", std::filesystem::perms::owner_all);
  } else if (makeImmutable(dir / "t.dbf", true)) {
    Engine engine(systemEnv());
    EXPECT_EQ(engine.open(dir / "t.dbf"), nullptr);
    EXPECT_EQ(engine.errorCode(), kNoAccess);
    makeImmutable(dir / "t.dbf", false);
  } else {
    std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
    std::filesystem::permissions(
        dir / "t.dbf", std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    int code = openAsNobody(dir / "t.dbf");
    if (code == 1000) GTEST_SKIP() << "neither chattr +i nor switching to nobody works here";
    EXPECT_EQ(code, kNoAccess);
  }
  EXPECT_EQ(readBytes(dir / "t.dbf"), before);
}

}  // namespace
}  // namespace veldiag::dbf
