// Another program's open table is never replaced under it (src/dbf/formats.md, "Locking"): pack
// and reindex are refused while a second process holds the .dbf, .cdx or .fpt, whether it only
// has a descriptor open or also a flock, and the files stay byte for byte as they were; the
// refusal names the holder. Our own opens hold a flock other processes see.
#include <gtest/gtest.h>

#include <functional>

#include "dbf/engine.h"
#include "dbf/file_holders.h"
#include "dbf/testing/holding_process.h"
#include "dbf/testing/test_tables.h"
#include "platform/testing/test_env.h"
#include "platform/testing/test_folder.h"

namespace veldiag::dbf {

using platform::testing::readBytes;
using platform::testing::systemEnv;
using platform::testing::TestFolder;
namespace {

using namespace testing;

struct TableFiles {
  std::filesystem::path dbf, cdx, fpt;
  std::vector<std::filesystem::path> all() const { return {dbf, cdx, fpt}; }
};

// Three records (the second deleted), a memo field and one tag: pack has work to do on every
// one of the three files.
TableFiles makeTable(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  TableFiles files{folder / "exams.dbf", folder / "exams.cdx", folder / "exams.fpt"};
  TableLayout layout;
  layout.fields = {fieldOf("ID", 'C', 8), fieldOf("NOTE", 'M', 0)};
  layout.tags = {{"ID", "ID", "", 0, false}};
  Engine engine(systemEnv());
  auto created = engine.create(files.dbf, layout);
  EXPECT_TRUE(created.isOk());
  if (!created.isOk()) return files;
  auto& t = *created;
  for (const char* id : {"A1", "B2", "C3"}) {
    EXPECT_EQ(t->appendStart(false), kOk);
    t->blank();
    EXPECT_EQ(t->field("id")->assignText(id), kOk);
    EXPECT_EQ(t->field("note")->memoAssign(std::string("note of ") + id), kOk);
    EXPECT_EQ(t->append(), kOk);
  }
  EXPECT_EQ(t->go(2), kOk);
  EXPECT_EQ(t->deleteRecord(), kOk);
  EXPECT_EQ(t->close(), kOk);
  return files;
}

std::vector<std::string> snapshot(const TableFiles& files) {
  std::vector<std::string> bytes;
  for (const auto& f : files.all()) bytes.push_back(readBytes(f));
  return bytes;
}

struct Operation {
  const char* name;
  std::function<int(Table&)> run;
};
const Operation kOperations[] = {
    {"pack", [](Table& t) { return t.pack(); }},
    {"reindex", [](Table& t) { return t.reindex(); }},
    {"checkAlone", [](Table& t) { return t.checkAlone(); }},
};

TEST(TableInUse, ChangesAreRefusedWhileAnotherProcessHoldsAFile) {
  struct Hold {
    const char* name;
    HoldingProcess::How how;
    std::filesystem::path TableFiles::*file;
  };
  const Hold kHolds[] = {
      {"flock on the table", HoldingProcess::How::kSharedFlock, &TableFiles::dbf},
      {"descriptor on the table", HoldingProcess::How::kOpenOnly, &TableFiles::dbf},
      {"flock on the index", HoldingProcess::How::kSharedFlock, &TableFiles::cdx},
      {"descriptor on the index", HoldingProcess::How::kOpenOnly, &TableFiles::cdx},
      {"descriptor on the memo file", HoldingProcess::How::kOpenOnly, &TableFiles::fpt},
  };
  for (const auto& access : {AccessMode::kShared, AccessMode::kExclusive}) {
    for (const Hold& hold : kHolds) {
      for (const Operation& op : kOperations) {
        std::string what = std::string(hold.name) + ", " + op.name +
                           (access == AccessMode::kExclusive ? ", exclusive" : ", shared");
        TestFolder dir;
        TableFiles files = makeTable(dir.path());
        std::vector<std::string> before = snapshot(files);
        HoldingProcess other({files.*hold.file}, hold.how);
        ASSERT_TRUE(other.holding()) << what;
        Engine engine(systemEnv());
        engine.setAccessMode(access);
        auto table = engine.open(files.dbf);
        if (access == AccessMode::kExclusive && hold.how == HoldingProcess::How::kSharedFlock &&
            hold.file == &TableFiles::dbf) {
          // Their flock keeps us from opening it exclusively at all.
          EXPECT_EQ(table, nullptr) << what;
          EXPECT_EQ(engine.errorCode(), kErrLock) << what;
          EXPECT_NE(engine.lastFailure().message().find(other.named()), std::string::npos)
              << what << ": " << engine.lastFailure().message();
          continue;
        }
        ASSERT_NE(table, nullptr) << what << ": " << engine.lastFailure().message();
        EXPECT_EQ(op.run(*table), kErrLock) << what;
        const std::string& reason = table->lastStatus().reason;
        EXPECT_NE(reason.find("in use by another program: " + other.named() + " has " +
                              (files.*hold.file).filename().string() + " open"),
                  std::string::npos)
            << what << ": " << reason;
        EXPECT_EQ(table->recCount(), 3u) << what;
        EXPECT_EQ(table->close(), kOk) << what;
        EXPECT_EQ(snapshot(files), before) << what;
      }
    }
  }
}

TEST(TableInUse, ChangesRunWhenNothingElseHoldsTheFiles) {
  for (const auto& access : {AccessMode::kShared, AccessMode::kExclusive}) {
    for (const Operation& op : kOperations) {
      TestFolder dir;
      TableFiles files = makeTable(dir.path());
      {
        // A holder that came and went leaves nothing behind.
        HoldingProcess gone({files.dbf}, HoldingProcess::How::kSharedFlock);
        ASSERT_TRUE(gone.holding());
      }
      Engine engine(systemEnv());
      engine.setAccessMode(access);
      auto table = engine.open(files.dbf);
      ASSERT_NE(table, nullptr) << op.name;
      EXPECT_EQ(op.run(*table), kOk) << op.name << ": " << table->lastStatus().reason;
      EXPECT_EQ(table->recCount(), std::string(op.name) == "pack" ? 2u : 3u) << op.name;
      // The table still shows itself to others after replacing its files.
      EXPECT_EQ(flockRefusedToAnotherProcess(files.dbf), std::optional<bool>(true)) << op.name;
      EXPECT_EQ(flockRefusedToAnotherProcess(ProductionIndex::pathFor(systemEnv(), files.dbf)),
                std::optional<bool>(true))
          << op.name;
      EXPECT_EQ(table->close(), kOk) << op.name;
      EXPECT_EQ(flockRefusedToAnotherProcess(files.dbf), std::optional<bool>(false)) << op.name;
    }
  }
}

// What another process sees of our opens: shared opens (read-only ones too) let it share but
// not take the table alone; an exclusive open lets it do neither.
TEST(TableInUse, OurOpenTableIsSeenByAnotherProcessFlock) {
  TestFolder dir;
  TableFiles files = makeTable(dir.path());
  static const struct {
    AccessMode access;
    bool sharedRefused;
  } kCases[] = {
      {AccessMode::kShared, false},
      {AccessMode::kReadOnly, false},
      {AccessMode::kExclusive, true},
  };
  for (const auto& c : kCases) {
    Engine engine(systemEnv());
    engine.setAccessMode(c.access);
    auto table = engine.open(files.dbf);
    ASSERT_NE(table, nullptr);
    for (const auto& file : files.all()) {
      EXPECT_EQ(flockRefusedToAnotherProcess(file, true), std::optional<bool>(true))
          << int(c.access) << " " << file;
      EXPECT_EQ(flockRefusedToAnotherProcess(file, false), std::optional<bool>(c.sharedRefused))
          << int(c.access) << " " << file;
    }
    EXPECT_EQ(table->close(), kOk);
  }
  EXPECT_EQ(flockRefusedToAnotherProcess(files.dbf), std::optional<bool>(false));
}

// A writing shared open while another engine holds the table exclusively is refused, as that
// engine refuses ours; a read-only look still opens.
TEST(TableInUse, AnExclusiveHolderKeepsWritersOut) {
  TestFolder dir;
  TableFiles files = makeTable(dir.path());
  Engine exclusive(systemEnv());
  exclusive.setAccessMode(AccessMode::kExclusive);
  auto held = exclusive.open(files.dbf);
  ASSERT_NE(held, nullptr);
  // A second engine in this process stands in for the other program here: flocks of two opens
  // meet as those of two processes do.
  Engine shared(systemEnv());
  EXPECT_EQ(shared.open(files.dbf), nullptr);
  EXPECT_EQ(shared.errorCode(), kErrLock);
  Engine reader(systemEnv());
  reader.setAccessMode(AccessMode::kReadOnly);
  EXPECT_NE(reader.open(files.dbf), nullptr);
}

TEST(FileHolders, NamesEveryProcessHoldingAFileButNotThisOne) {
  TestFolder dir;
  TableFiles files = makeTable(dir.path());
  EXPECT_TRUE(processesHolding(systemEnv(), files.all()).empty());
  {
    Engine engine(systemEnv());  // our own open is never counted
    auto table = engine.open(files.dbf);
    ASSERT_NE(table, nullptr);
    EXPECT_TRUE(processesHolding(systemEnv(), files.all()).empty());
  }
  HoldingProcess first({files.dbf}, HoldingProcess::How::kOpenOnly);
  HoldingProcess second({files.fpt, files.cdx}, HoldingProcess::How::kOpenOnly);
  ASSERT_TRUE(first.holding() && second.holding());
  std::vector<FileHolder> holders = processesHolding(systemEnv(), files.all());
  ASSERT_EQ(holders.size(), 3u);
  int seen = 0;
  for (const FileHolder& h : holders) {
    EXPECT_EQ(h.program, "python3");
    if (h.pid == first.pid()) {
      EXPECT_EQ(h.file, "exams.dbf");
      seen |= 1;
    } else {
      EXPECT_EQ(h.pid, second.pid());
      seen |= h.file == "exams.fpt" ? 2 : h.file == "exams.cdx" ? 4 : 8;
    }
  }
  EXPECT_EQ(seen, 7);
  EXPECT_FALSE(flockHeldOnFile(systemEnv(), files.dbf));  // they hold descriptors, no lock
  EXPECT_EQ(otherProgramUsing(systemEnv(), files.dbf, {files.dbf}),
            "in use by another program: " + first.named() + " has exams.dbf open");
}

}  // namespace
}  // namespace veldiag::dbf
