// Opening and closing: a missing table made from its template, the error display around the
// open, a table another process holds, and the handle's path.
#include "tablestore/table_open.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "dbf/codes.h"
#include "platform/testing/byte_patch.h"
#include "platform/testing/test_folder.h"
#include "tablestore/field_routines.h"
#include "tablestore/table_repair.h"
#include "tablestore/testing/table_store_fixture.h"

namespace veldiag::tablestore {

using platform::testing::le16At;
using platform::testing::readBytes;
using platform::testing::withByte;
using platform::testing::withLE16;
using platform::testing::writeBytes;
namespace {

dbf::TableLayout usersLayout() {
  dbf::TableLayout layout;
  dbf::FieldInfo id;
  id.name = "USER_ID";
  id.type = 'C';
  id.length = 7;
  layout.fields = {id};
  return layout;
}

class TableOpenTest : public testing::TableStoreTest {};

// The template in Databases\Blank holds one record, so the table made for the missing
// Quenvale\Users.dbf opens with that record. The handle keeps the mixed-case text it was opened
// under, and CloseTable both unregisters it and sets it to nullptr.
TEST_F(TableOpenTest, MissingTableIsMadeFromItsTemplate) {
  testing::writeTable(host("Databases\\Blank\\users.dbf"), usersLayout(), {{"U1"}});
  TableHandle table = OpenTable(session(), win("Databases\\Quenvale\\Users.dbf"));
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->recCount(), 1u);
  EXPECT_EQ(TableFileName(session(), table), win("Databases\\Quenvale\\Users.dbf"));
  EXPECT_EQ(session().openTableCount(), 1u);
  CloseTable(session(), table);
  EXPECT_EQ(table, nullptr);
  EXPECT_EQ(session().openTableCount(), 0u);
}

// With no template, nothing is created and the error display is left on. Any template text other
// than ":DEFAULT:" falls back to AppPath's Databases\Blank, so "C:\Nowhere" is never looked at;
// the users files absent there are skipped, which gives kOk.
TEST_F(TableOpenTest, MissingTableWithoutTemplateStaysMissing) {
  EXPECT_EQ(OpenTable(session(), win("Databases\\Quenvale\\users.dbf")), nullptr);
  EXPECT_FALSE(std::filesystem::exists(host("Databases\\Quenvale\\users.dbf")));
  EXPECT_FALSE(session().engine().errOff());
  EXPECT_EQ(
      CopyBlankTable(installation(), win("Databases\\Quenvale"), "users", "C:\\Nowhere").code(),
      StatusCode::kOk);
}

// Each of a sound table, a file that is no table and a missing table must leave errOff false, even
// though it was set true just before the open.
TEST_F(TableOpenTest, ErrorDisplayIsOnAgainAfterEveryOpen) {
  testing::writeTable(host("Databases\\Quenvale\\users.dbf"), usersLayout(), {{"U1"}});
  writeBytes(host("Databases\\Quenvale\\bad.dbf"), "garbage");
  for (const char* name : {"users.dbf", "bad.dbf", "none.dbf"}) {
    session().engine().setErrOff(true);
    TableHandle table = OpenTable(session(), win(std::string("Databases\\Quenvale\\") + name));
    EXPECT_FALSE(session().engine().errOff()) << name;
    CloseTable(session(), table);
  }
}

// A tag whose expression the engine cannot evaluate is its limit, not damage: the table opens
// as it is (no rebuild, no backup) and a change that would leave the tag stale is refused.
TEST_F(TableOpenTest, TagTheEngineDoesNotUnderstandIsNoReasonToRebuild) {
  dbf::TableLayout layout = usersLayout();
  // One tag named USER_ID on the key expression user_id.
  layout.tags = {{"USER_ID", "user_id", "", 0, false}};
  auto path = host("Databases\\Quenvale\\users.dbf");
  testing::writeTable(path, layout, {{"U1"}, {"U2"}});
  auto cdxPath = path.parent_path() / "users.cdx";
  std::string cdx = readBytes(cdxPath);
  // The tag's key text (in its header's pool at 0x600 + 512) becomes a function we lack.
  size_t at = cdx.find("user_id", 0x600 + 512);
  ASSERT_NE(at, std::string::npos);
  // The replacement is as long as the text it replaces (7 bytes), so nothing else in the index
  // file moves.
  cdx.replace(at, 7, "XFN(id)");
  writeBytes(cdxPath, cdx);
  // The table bytes taken before the open show afterwards that neither an open nor a rebuild
  // rewrote the file.
  const std::string dbfBefore = readBytes(path);

  TableHandle table = OpenTable(session(), win("Databases\\Quenvale\\users.dbf"));
  ASSERT_NE(table, nullptr);
  // No repair outcome recorded for the path means OpenTable opened the table without rebuilding
  // it.
  EXPECT_FALSE(session().lastRepairOutcome(win("Databases\\Quenvale\\users.dbf")).has_value());
  EXPECT_EQ(table->recCount(), 2u);
  // The pack would leave the tag stale, so the engine refuses it, and that refusal counts as not
  // damage.
  EXPECT_EQ(EmptyTable(table), dbf::kErrTagNotUnderstood);
  EXPECT_TRUE(RefusalIsNotDamage(dbf::kErrTagNotUnderstood));
  CloseTable(session(), table);
  EXPECT_EQ(readBytes(path), dbfBefore);
  EXPECT_EQ(readBytes(cdxPath), cdx);
  EXPECT_FALSE(std::filesystem::exists(host("Databases\\Quenvale\\users_fix.dbf")));
}

TEST_F(TableOpenTest, EmptyTableRemovesEveryRecord) {
  testing::writeTable(host("Databases\\Quenvale\\users.dbf"), usersLayout(),
                      {{"U1"}, {"U2"}, {"U3"}});
  TableHandle table = OpenTable(session(), win("Databases\\Quenvale\\users.dbf"));
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(EmptyTable(table), dbf::kOk);
  EXPECT_EQ(table->recCount(), 0u);
  CloseTable(session(), table);
}

// A child process holds the table exclusively through its own engine. The ready pipe reports
// whether that open succeeded, and the release pipe keeps the child holding the table until the
// parent's OpenTable has run. The blank template gives OpenTable something to rebuild from, should
// it mistake the lock for damage.
TEST_F(TableOpenTest, TableAnotherProcessHoldsIsLeftAsItIs) {
  testing::writeTable(host("Databases\\Quenvale\\users.dbf"), usersLayout(), {{"U1"}});
  testing::writeTable(host("Databases\\Blank\\users.dbf"), usersLayout(), {});
  std::string before = readBytes(host("Databases\\Quenvale\\users.dbf"));
  int ready[2];
  int release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dbf::Engine engine(env());
    engine.setAccessMode(dbf::AccessMode::kExclusive);
    auto held = engine.open(host("Databases\\Quenvale\\users.dbf"));
    char c = held ? 'y' : 'n';
    (void)!::write(ready[1], &c, 1);
    (void)!::read(release[0], &c, 1);
    ::_exit(0);
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  TableHandle table = OpenTable(session(), win("Databases\\Quenvale\\users.dbf"));
  (void)!::write(release[1], &c, 1);
  int status = 0;
  ::waitpid(child, &status, 0);
  // Shared opens read beside an exclusive holder; what matters is that nothing is rebuilt.
  CloseTable(session(), table);
  // gtest evaluates the streamed message only when the expectation fails, so the outcome is
  // dereferenced only when one exists.
  EXPECT_FALSE(session().lastRepairOutcome(win("Databases\\Quenvale\\users.dbf")).has_value())
      << session().lastRepairOutcome(win("Databases\\Quenvale\\users.dbf"))->failure;
  EXPECT_EQ(readBytes(host("Databases\\Quenvale\\users.dbf")), before);
  for (int fd : {ready[0], ready[1], release[0], release[1]}) ::close(fd);
}

}  // namespace
}  // namespace veldiag::tablestore

namespace veldiag::tablestore {
namespace {

class TableOpenFidelityTest : public testing::TableStoreTest {};

TEST_F(TableOpenFidelityTest, OpensWhatFoxProOpensAndRebuildsWhatItRefuses) {
  dbf::TableLayout layout;
  layout.fields = {{"USER_ID", 'C', 7}, {"USER_NAME", 'C', 10}};
  testing::writeTable(host("Databases\\Blank\\users.dbf"), layout, {});
  testing::writeTable(host("Databases\\Quenvale\\users.dbf"), layout, {{"U1", "Ann"}});
  const std::string sound = readBytes(host("Databases\\Quenvale\\users.dbf"));
  // The 32-byte table header, two 32-byte field descriptors and the terminator byte: 32 + 64 + 1 =
  // 97, where the records start.
  const size_t headerEnd = 32 + 2 * 32 + 1;
  // Offset 8 holds the header length as a little-endian 16-bit number.
  ASSERT_EQ(le16At(sound, 8), headerEnd);
  std::string clipper = sound;
  // An extra zero byte after the terminator, with the header length raised to 98 so the records
  // still start where the header says.
  clipper.insert(headerEnd, 1, '\0');
  clipper = withLE16(clipper, 8, uint16_t(headerEnd + 1));
  // Byte 18 of each of the two descriptors, at 50 and 82.
  std::string reserved = withByte(withByte(sound, 32 + 18, 0x07), 64 + 18, 0x07);
  std::string twice = sound;
  // The second descriptor's name becomes USER_ID too, zero-padded over its first 9 bytes.
  twice.replace(64, 9, std::string("USER_ID\0\0", 9));
  const struct {
    const char* name;
    std::string bytes;
    bool rebuilt;
  } kCases[] = {
      {"0x0D 0x00 after the descriptors", clipper, false},
      {"0x07 in the reserved descriptor byte", reserved, false},
      {"a field name twice", twice, false},
      {"a type letter no FoxPro table has", withByte(sound, 32 + 11, 'X'), true},
  };
  // Only the unknown type letter is rebuilt; the other three files must come back byte for byte
  // unchanged.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    writeBytes(host("Databases\\Quenvale\\users.dbf"), c.bytes);
    TableHandle table = OpenTable(session(), win("Databases\\Quenvale\\users.dbf"));
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->recCount(), 1u) << "a rebuild salvages the record";
    CloseTable(session(), table);
    std::string after = readBytes(host("Databases\\Quenvale\\users.dbf"));
    if (c.rebuilt) {
      // The rebuilt table takes the first field's type from the template, which is 'C' again.
      EXPECT_EQ(after[32 + 11], 'C');
    } else {
      EXPECT_EQ(after, c.bytes) << "left as it is";
    }
  }
}

}  // namespace
}  // namespace veldiag::tablestore
