// The whole-table check against indexes other writers made: leaf pages with wider entries than
// ours and their own duplicate counting (built byte by byte from observed page headers), the
// faults that must still be found in such pages, and inserts into them.
#include "dbf/table_verify.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "base/bytes.h"
#include "dbf/cdx/index_builder.h"
#include "dbf/engine.h"
#include "dbf/production_index.h"
#include "dbf/testing/test_tables.h"
#include "platform/testing/byte_patch.h"
#include "platform/testing/test_env.h"
#include "platform/testing/test_folder.h"

namespace veldiag::dbf {

using platform::testing::readBytes;
using platform::testing::systemEnv;
using platform::testing::TestFolder;
using platform::testing::withByte;
using platform::testing::writeBytes;
namespace {

using namespace testing;

// One packed leaf entry and the key bytes it stores (the part after dup, before the trail).
struct LeafEntry {
  uint32_t recno;
  uint32_t dup;
  uint32_t trail;
  std::string stored;
};

// A 512-byte leaf: the 24 header bytes exactly as given, then entries packed with the widths
// those bytes state, key bytes stacked from the page's end.
std::string leafPage(const std::array<uint8_t, 24>& head, const std::vector<LeafEntry>& entries) {
  std::string page(512, '\0');
  std::memcpy(page.data(), head.data(), head.size());
  int recBits = head[20], dupBits = head[21], entrySize = head[23];
  size_t keyEnd = 512;
  for (size_t i = 0; i < entries.size(); ++i) {
    const LeafEntry& e = entries[i];
    uint64_t v =
        uint64_t(e.recno) | uint64_t(e.dup) << recBits | uint64_t(e.trail) << (recBits + dupBits);
    for (int b = 0; b < entrySize; ++b) page[24 + i * entrySize + b] = char(v >> (8 * b));
    keyEnd -= e.stored.size();
    std::memcpy(page.data() + keyEnd, e.stored.data(), e.stored.size());
  }
  return page;
}

// A 1024-byte tag header: root, key length, options, key expression, no FOR.
std::string tagHeader(uint32_t root, uint16_t keyLength, uint8_t options,
                      const std::string& expression) {
  std::string h(1024, '\0');
  auto* b = reinterpret_cast<uint8_t*>(h.data());
  writeLE32(b, root);
  writeLE16(b + 12, keyLength);
  b[14] = options;
  b[15] = 0x01;
  writeLE16(b + 504, uint16_t(expression.size() + 1));  // FOR text after the key's NUL
  writeLE16(b + 506, 1);
  writeLE16(b + 508, 0);
  writeLE16(b + 510, uint16_t(expression.size() + 1));
  std::memcpy(b + 512, expression.data(), expression.size());
  return h;
}

// A whole index with one tag: directory header at 0, directory leaf at 0x400 (one entry for the
// tag's header at 0x600, packed 16/4/4 in three bytes as FoxPro writes it), the tag's header at
// 0x600 and its one root leaf at 0xA00.
std::string oneTagIndex(const std::string& tagName, uint16_t keyLength, const std::string& expr,
                        const std::string& rootLeaf, uint8_t options = 0x60) {
  std::string file = tagHeader(0x400, 10, 0xE0, "");
  file.resize(0x400, '\0');
  uint32_t trail = uint32_t(10 - tagName.size());
  uint16_t free = uint16_t(488 - 3 - tagName.size());
  file += leafPage({0x03, 0x00, 0x01, 0x00, 0xFF, 0xFF,          0xFF,
                    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, uint8_t(free), uint8_t(free >> 8),
                    0xFF, 0xFF, 0x00, 0x00, 0x0F, 0x0F,          0x10,
                    0x04, 0x04, 0x03},
                   {{0x600, 0, trail, tagName}});
  file += tagHeader(0xA00, keyLength, options, expr);
  file += rootLeaf;
  return file;
}

// The table and index files of one fixture.
struct Fixture {
  std::string table;
  std::string index;
};

// A table whose header says it has a production index.
std::string indexedTable(uint8_t version, std::vector<FieldInfo> fields,
                         const std::vector<std::string>& records) {
  return withByte(tableBytes(version, std::move(fields), records, true, version == 0x30), 28, 0x01);
}

// Visual FoxPro, tag USERID on C(10), four records: the leaf header as observed, 16/4/4 bits in
// three bytes per entry where we would use two, free space 453 by that entry size.
Fixture visualUserIds() {
  Fixture f;
  f.table =
      indexedTable(0x30, {fieldOf("USERID", 'C', 10)}, {"CAROL", "ALICE", "DAVID00012", "BOB"});
  f.index = oneTagIndex(
      "USERID", 10, "USERID",
      leafPage(
          {0x03, 0x00, 0x04, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
           0xC5, 0x01, 0xFF, 0xFF, 0x00, 0x00, 0x0F, 0x0F, 0x10, 0x04, 0x04, 0x03},
          {{2, 0, 5, "ALICE"}, {4, 0, 7, "BOB"}, {1, 0, 5, "CAROL"}, {3, 0, 0, "DAVID00012"}}));
  return f;
}

// Harbour, 50 keys of a one-byte logical tag: 22-bit record numbers, one bit each for the
// duplicate and trailing counts, three bytes per entry, free space 336.
Fixture harbourLogical() {
  Fixture f;
  std::vector<std::string> records;
  for (int r = 1; r <= 50; ++r) records.push_back(r % 2 ? "T" : "F");
  f.table = indexedTable(0x03, {fieldOf("ACTIVE", 'L', 1)}, records);
  std::vector<LeafEntry> entries;
  for (uint32_t r = 2; r <= 50; r += 2)
    entries.push_back({r, r == 2 ? 0u : 1u, 0, r == 2 ? "F" : ""});
  for (uint32_t r = 1; r <= 49; r += 2)
    entries.push_back({r, r == 1 ? 0u : 1u, 0, r == 1 ? "T" : ""});
  f.index =
      oneTagIndex("ACTIVE", 1, "ACTIVE",
                  leafPage({0x03, 0x00, 0x32, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                            0x50, 0x01, 0xFF, 0xFF, 0x3F, 0x00, 0x01, 0x01, 0x16, 0x01, 0x01, 0x03},
                           entries));
  return f;
}

// Visual FoxPro counts duplicate bytes against the previous key without its trailing blanks:
// "ActiveX" then "ActiveX controls" is stored with dup 7 and the blank among the stored bytes.
Fixture visualDupWithoutTrailingBlanks() {
  Fixture f;
  f.table =
      indexedTable(0x30, {fieldOf("TITLE", 'C', 20)}, {"ActiveX controls", "ActiveX", "Basic"});
  // 14/5/5 bits in three bytes; free 488 - 9 - 21 = 458.
  f.index =
      oneTagIndex("TITLE", 20, "TITLE",
                  leafPage({0x03, 0x00, 0x03, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                            0xCA, 0x01, 0xFF, 0x3F, 0x00, 0x00, 0x1F, 0x1F, 0x0E, 0x05, 0x05, 0x03},
                           {{2, 0, 13, "ActiveX"}, {1, 7, 4, " controls"}, {3, 0, 15, "Basic"}}));
  return f;
}

void writeFixture(const TestFolder& dir, const Fixture& f) {
  writeBytes(dir / "t.dbf", f.table);
  writeBytes(dir / "t.cdx", f.index);
}

std::string faultsOf(const TableVerdict& v) {
  std::string out;
  for (auto& f : v.tableFaults) out += f + "\n";
  for (auto& t : v.tags) {
    for (auto& f : t.faults) out += t.name + ": " + f + "\n";
  }
  return out;
}

struct ForeignCase {
  const char* name;
  Fixture (*make)();
  const char* fieldName;
  const char* appended;  // value of the record an insert adds
  uint64_t keys;
};

const ForeignCase kForeign[] = {
    {"visual foxpro USERID", visualUserIds, "userid", "ALBERT", 4},
    {"harbour logical, 50 keys", harbourLogical, "active", "T", 50},
    {"dup counted without trailing blanks", visualDupWithoutTrailingBlanks, "title",
     "ActiveX controls 2", 3},
};

TEST(TableVerifyForeignLeaves, SelfConsistentLayoutsAreSoundAndStaySoundAfterAnInsert) {
  for (const ForeignCase& c : kForeign) {
    SCOPED_TRACE(c.name);
    TestFolder dir;
    writeFixture(dir, c.make());
    Engine engine(systemEnv());
    {
      engine.setAccessMode(AccessMode::kReadOnly);
      auto t = engine.open(dir / "t.dbf");
      ASSERT_NE(t, nullptr) << engine.lastFailure().toString();
      TableVerdict v = verifyTable(*t);
      EXPECT_TRUE(v.isSound()) << faultsOf(v);
      ASSERT_EQ(v.tags.size(), 1u);
      EXPECT_EQ(v.tags[0].keyCount, c.keys);
    }
    engine.setAccessMode(AccessMode::kExclusive);
    auto t = engine.open(dir / "t.dbf");
    ASSERT_NE(t, nullptr) << engine.lastFailure().toString();
    ASSERT_EQ(t->appendStart(false), kOk);
    t->blank();
    ASSERT_EQ(t->field(c.fieldName)->assignText(c.appended), kOk);
    ASSERT_EQ(t->append(), kOk);
    ASSERT_EQ(t->close(), kOk);
    // The changed page is written in our own layout and the whole index is sound.
    std::string index = readBytes(dir / "t.cdx");
    EXPECT_NE(index.substr(0xA00, 24), c.make().index.substr(0xA00, 24));
    engine.setAccessMode(AccessMode::kReadOnly);
    t = engine.open(dir / "t.dbf");
    ASSERT_NE(t, nullptr) << engine.lastFailure().toString();
    TableVerdict v = verifyTable(*t);
    EXPECT_TRUE(v.isSound()) << faultsOf(v);
    EXPECT_EQ(v.tags[0].keyCount, c.keys + 1);
  }
}

TEST(TableVerifyForeignLeaves, RealFaultsInSuchPagesAreStillFound) {
  const std::string good = visualUserIds().index;
  const size_t leaf = 0xA00;
  auto entryRecno = [&](size_t entry, uint16_t recno) {
    std::string b = good;
    writeLE16(reinterpret_cast<uint8_t*>(b.data()) + leaf + 24 + 3 * entry, recno);
    return b;
  };
  struct Case {
    const char* name;
    std::string index;
    const char* fault;  // part of the expected fault text
  };
  const Case kCases[] = {
      // 40 entries of three bytes reach into the key bytes at the page's end.
      {"entries running into the key bytes", withByte(good, leaf + 2, 40), "overlap"},
      {"entries running outside the page", withByte(good, leaf + 2, 200), "exceeds the page"},
      // "ALICE" becomes "ZLICE", now above "BOB".
      {"keys not ascending", withByte(good, leaf + 512 - 5, 'Z'), "out of order"},
      {"record number outside the table", entryRecno(1, 9), "not a record of the table"},
      {"free space against the page's own entries", withByte(good, leaf + 12, 0xC4),
       "free space 452 should be 453"},
      {"masks that do not match the widths", withByte(good, leaf + 18, 0x07), "masks"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TestFolder dir;
    writeFixture(dir, {visualUserIds().table, c.index});
    Engine engine(systemEnv());
    engine.setAccessMode(AccessMode::kReadOnly);
    auto t = engine.open(dir / "t.dbf");
    ASSERT_NE(t, nullptr) << engine.lastFailure().toString();
    TableVerdict v = verifyTable(*t);
    EXPECT_FALSE(v.isSound());
    EXPECT_NE(faultsOf(v).find(c.fault), std::string::npos) << faultsOf(v);
  }
}

// Unique tags keep a key's first holder: when that record's key changes, the key leaves the tag
// and no other record holding it is promoted, as FoxPro-family engines do. The check calls that
// a note and a reindex brings the key back.
TEST(TableVerifyUnique, AKeyWhoseHolderMovedIsANoteAndReindexRestoresIt) {
  for (int code : {25, 15}) {
    SCOPED_TRACE(code);
    TestFolder dir;
    Engine engine(systemEnv());
    engine.setAccessMode(AccessMode::kExclusive);
    TableLayout layout;
    layout.fields = {fieldOf("CODE", 'C', 4)};
    layout.tags = {{"CODE", "code", "", code, false}};
    auto created = engine.create(dir / "t.dbf", layout);
    ASSERT_TRUE(created.isOk()) << created.status().toString();
    Table& t = **created;
    for (const char* v : {"A", "A", "B"}) {
      ASSERT_EQ(t.appendStart(false), kOk);
      t.blank();
      ASSERT_EQ(t.field("code")->assignText(v), kOk);
      ASSERT_EQ(t.append(), kOk);
    }
    // Record 2 is not the holder of "A": changing it moves nothing else.
    ASSERT_EQ(t.go(2), kOk);
    ASSERT_EQ(t.field("code")->assignText("C"), kOk);
    ASSERT_EQ(t.flush(), kOk);
    TableVerdict v = verifyTable(t);
    EXPECT_TRUE(v.isSound()) << faultsOf(v);
    EXPECT_TRUE(v.tags[0].notes.empty());
    ASSERT_EQ(t.go(2), kOk);
    ASSERT_EQ(t.field("code")->assignText("A"), kOk);
    ASSERT_EQ(t.flush(), kOk);
    // Record 1 holds "A"; when it becomes "D", record 2 is not promoted.
    ASSERT_EQ(t.go(1), kOk);
    ASSERT_EQ(t.field("code")->assignText("D"), kOk);
    ASSERT_EQ(t.flush(), kOk);
    ASSERT_EQ(t.tagSelect(t.tag("code")), kOk);
    EXPECT_EQ(t.seek("A"), kAfter);
    v = verifyTable(t);
    EXPECT_TRUE(v.isSound()) << faultsOf(v);
    EXPECT_EQ(v.tags[0].keyCount, 2u);
    ASSERT_EQ(v.tags[0].notes.size(), 1u);
    EXPECT_NE(v.tags[0].notes[0].find("record 2: key \"A   \""), std::string::npos)
        << v.tags[0].notes[0];
    EXPECT_NE(v.tags[0].notes[0].find("stale unique key; reindex restores it"), std::string::npos);
    ASSERT_EQ(t.reindex(), kOk);
    v = verifyTable(t);
    EXPECT_TRUE(v.isSound()) << faultsOf(v);
    EXPECT_TRUE(v.tags[0].notes.empty());
    EXPECT_EQ(v.tags[0].keyCount, 3u);
    ASSERT_EQ(t.tagSelect(t.tag("code")), kOk);
    EXPECT_EQ(t.seek("A"), kOk);
    EXPECT_EQ(t.recNo(), 2u);

    // A key that points at a record without it is still a fault.
    ASSERT_EQ(t.close(), kOk);
    std::string table = readBytes(dir / "t.dbf");
    size_t third = table.size() - 1 - 5;  // record 3: flag and 4 bytes before the end mark
    ASSERT_EQ(table.substr(third + 1, 4), "B   ");
    writeBytes(dir / "t.dbf", withByte(table, third + 1, 'Z'));
    engine.setAccessMode(AccessMode::kReadOnly);
    auto reopened = engine.open(dir / "t.dbf");
    ASSERT_NE(reopened, nullptr);
    v = verifyTable(*reopened);
    EXPECT_FALSE(v.isSound());
    EXPECT_NE(faultsOf(v).find("key \"B   \" points at record 3, which does not hold it"),
              std::string::npos)
        << faultsOf(v);
  }
}

// The options byte of each tag is written back exactly as found by reindex and pack; 0x04 alone
// reads as candidate (15) and 0x01 alone as unique (25), and both keep one entry per key.
TEST(TableVerifyOptions, EveryRebuildKeepsTheOptionsByteAsFound) {
  struct Case {
    uint8_t options;
    int uniqueCode;
  };
  const Case kCases[] = {{0x64, 15}, {0x65, 15}, {0x61, 25}, {0x60, 0}};
  constexpr size_t kOptionsAt = 0x600 + 14;  // the first tag's header in a file we write
  for (const Case& c : kCases) {
    SCOPED_TRACE(int(c.options));
    TestFolder dir;
    Fixture f = visualUserIds();
    f.index = withByte(f.index, kOptionsAt, c.options);
    writeFixture(dir, f);
    Engine engine(systemEnv());
    engine.setAccessMode(AccessMode::kExclusive);
    auto t = engine.open(dir / "t.dbf");
    ASSERT_NE(t, nullptr) << engine.lastFailure().toString();
    ASSERT_EQ(t->tags().size(), 1u);
    EXPECT_EQ(t->tags()[0]->info().uniqueCode, c.uniqueCode);
    ASSERT_EQ(t->appendStart(false), kOk);
    t->blank();
    ASSERT_EQ(t->field("userid")->assignText("ALICE"), kOk);
    ASSERT_EQ(t->append(), kOk);
    TableVerdict v = verifyTable(*t);
    EXPECT_TRUE(v.isSound()) << faultsOf(v);
    EXPECT_EQ(v.tags[0].keyCount, c.uniqueCode ? 4u : 5u);
    ASSERT_EQ(t->reindex(), kOk);
    ASSERT_EQ(t->flush(), kOk);
    EXPECT_EQ(uint8_t(readBytes(dir / "t.cdx")[kOptionsAt]), c.options);
    ASSERT_EQ(t->go(2), kOk);
    ASSERT_EQ(t->deleteRecord(), kOk);
    ASSERT_EQ(t->pack(), kOk);
    ASSERT_EQ(t->close(), kOk);
    EXPECT_EQ(uint8_t(readBytes(dir / "t.cdx")[kOptionsAt]), c.options);
    t = engine.open(dir / "t.dbf");
    ASSERT_NE(t, nullptr);
    v = verifyTable(*t);
    EXPECT_TRUE(v.isSound()) << faultsOf(v);
  }
  // A nullable key's 0x02 and the candidate bit come back from a bulk build unchanged.
  TestFolder dir;
  cdx::TagDescription kept;
  kept.name = "PROJECTID";
  kept.keyExpression = "projectid";
  kept.keyLength = 5;
  kept.uniqueCode = 15;
  kept.keptOptions = 0x66;
  auto builder = cdx::IndexBuilder::create(systemEnv(), {kept});
  ASSERT_TRUE(builder.isOk());
  ASSERT_TRUE(builder->write((dir / "k.cdx").string()).isOk());
  EXPECT_EQ(uint8_t(readBytes(dir / "k.cdx")[kOptionsAt]), 0x66);
}

// A writer holding the index lock: the check waits for it, then goes on and says the result may
// be stale.
TEST(TableVerifyShared, AHeldIndexLockGivesAResultAndSaysTheTableIsBeingWritten) {
  TestFolder dir;
  writeFixture(dir, visualUserIds());
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int fd = ::open((dir / "t.cdx").c_str(), O_RDWR);
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0x7FFFFFFE;
    fl.l_len = 1;
    char ok = (fd >= 0 && ::fcntl(fd, F_OFD_SETLK, &fl) == 0) ? 'y' : 'n';
    (void)!::write(ready[1], &ok, 1);
    ::pause();
    ::_exit(0);
  }
  char ok = 0;
  ASSERT_EQ(::read(ready[0], &ok, 1), 1);
  EXPECT_EQ(ok, 'y');
  Engine engine(systemEnv());
  engine.setAccessMode(AccessMode::kReadOnly);
  auto t = engine.open(dir / "t.dbf");
  ASSERT_NE(t, nullptr) << engine.lastFailure().toString();
  VerifyOptions options;
  options.lockTimeout = std::chrono::milliseconds(200);
  TableVerdict v = verifyTable(*t, options);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  EXPECT_TRUE(v.isSound()) << faultsOf(v);
  ASSERT_EQ(v.notes.size(), 1u);
  EXPECT_NE(v.notes[0].find("being written by another program"), std::string::npos) << v.notes[0];
  EXPECT_NE(v.notes[0].find("may be stale"), std::string::npos);
  EXPECT_EQ(v.tags[0].keyCount, 4u);
  // Once the writer is gone the check runs under the lock and says nothing of the kind.
  v = verifyTable(*t, options);
  EXPECT_TRUE(v.notes.empty());
}

// Another process appends through the engine while the check runs again and again: under the
// header and index locks every check sees one consistent state.
TEST(TableVerifyShared, ChecksDuringAppendsOfAnotherProcessFindNoFault) {
  TestFolder dir;
  {
    Engine engine(systemEnv());
    TableLayout layout;
    layout.fields = {fieldOf("NAME", 'C', 12), fieldOf("QTY", 'N', 6)};
    layout.tags = {{"NAME", "name", "", 0, false},
                   {"QTY", "qty", "", 0, true},
                   {"UNIQ", "name", "", 25, false}};
    ASSERT_TRUE(engine.create(dir / "t.dbf", layout).isOk());
  }
  constexpr int kAppends = 2000;
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    Engine engine(systemEnv());
    auto t = engine.open(dir / "t.dbf");
    if (!t) ::_exit(2);
    for (int i = 0; i < kAppends; ++i) {
      if (t->appendStart(false) != kOk) ::_exit(3);
      t->blank();
      if (t->field("name")->assignText("N" + std::to_string((i * 7919) % 5000)) != kOk ||
          t->field("qty")->assignLong(i % 97) != kOk || t->append() != kOk) {
        ::_exit(4);
      }
    }
    ::_exit(t->close() == kOk ? 0 : 5);
  }
  int checks = 0;
  int status = 0;
  bool isDone = false;
  while (!isDone) {
    isDone = ::waitpid(child, &status, WNOHANG) == child;
    Engine engine(systemEnv());
    engine.setAccessMode(AccessMode::kReadOnly);
    auto t = engine.open(dir / "t.dbf");
    ASSERT_NE(t, nullptr) << engine.lastFailure().toString();
    TableVerdict v = verifyTable(*t);
    ++checks;
    ASSERT_TRUE(v.isSound()) << "check " << checks << ":\n" << faultsOf(v);
    for (auto& tag : v.tags) EXPECT_TRUE(tag.notes.empty()) << tag.name;
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_GE(checks, 2);
}

}  // namespace
}  // namespace veldiag::dbf
