// Field routines over a small table: raw texts, memo texts, and the typed copy between fields.
#include "tablestore/field_routines.h"

#include <gtest/gtest.h>

#include "dbf/codes.h"
#include "dbf/testing/test_tables.h"
#include "tablestore/table_open.h"
#include "tablestore/testing/table_store_fixture.h"

namespace veldiag::tablestore {

using dbf::testing::fieldOf;
namespace {

// The fixture is one Visual FoxPro record whose seven fields cover the character, numeric,
// integer, memo and date types, with both narrow and wide widths.
class FieldRoutinesTest : public testing::TableStoreTest {
 public:
  void SetUp() override {
    TableStoreTest::SetUp();
    dbf::TableLayout layout;
    layout.format = dbf::TableLayout::Format::kVisualFoxPro;
    layout.fields = {fieldOf("NAME", 'C', 8), fieldOf("NUM", 'N', 6),   fieldOf("INT", 'I', 4),
                     fieldOf("MEMO", 'M', 0), fieldOf("SHORT", 'C', 4), fieldOf("WIDE", 'N', 10),
                     fieldOf("DAY", 'D', 8)};
    testing::writeTable(host("Databases\\Quenvale\\f.dbf"), layout,
                        {{"abc", "40000", "7", "a memo text", "xy", "-5", "20240131"}});
    // The table is written at the host path but opened by its Windows path text, so TableFileName
    // can be checked against win().
    m_table = OpenTable(session(), win("Databases\\Quenvale\\f.dbf"));
    ASSERT_NE(m_table, nullptr);
    // This puts record 1 in the buffer, so every field read below sees its values.
    ASSERT_EQ(m_table->top(), dbf::kOk);
  }
  void TearDown() override {
    // The table is closed before the base teardown, so the session's registry is empty when it
    // ends.
    CloseTable(session(), m_table);
    TableStoreTest::TearDown();
  }
  dbf::Field* f(const char* name) { return m_table->field(name); }
  TableHandle m_table = nullptr;
};

TEST_F(FieldRoutinesTest, TextsComeBackUntrimmed) {
  // A character field comes back padded with blanks to its width of 8; the numeric field comes
  // back right-aligned in its width of 6.
  EXPECT_EQ(FieldText(f("NAME")), "abc     ");
  EXPECT_EQ(FieldText(f("NUM")), " 40000");
  EXPECT_EQ(MemoText(f("MEMO")), "a memo text");
  EXPECT_EQ(FieldNameText(f("NUM")), "NUM");
  EXPECT_EQ(FieldText(nullptr), "");
  EXPECT_EQ(MemoText(nullptr), "");
  // This is the registered Windows text, not the engine's host file name.
  EXPECT_EQ(TableFileName(session(), m_table), win("Databases\\Quenvale\\f.dbf"));
}

TEST_F(FieldRoutinesTest, EngineTextStopsAtNulAndAt256Bytes) {
  std::string longText(300, 'k');
  EXPECT_EQ(EngineText(nullptr), "");
  // As a const char*, the literal ends at its embedded NUL, so only "ab" comes back.
  EXPECT_EQ(EngineText("ab\0cd"), "ab");
  // 300 bytes without a NUL are cut at 256.
  EXPECT_EQ(EngineText(longText.c_str()).size(), 256u);
}

TEST_F(FieldRoutinesTest, MissingTagIsNoError) {
  (void)session().engine().errorCode(0);
  EXPECT_EQ(TagByName(m_table, "NOSUCHTAG"), nullptr);
  EXPECT_EQ(session().engine().errorCode(0), 0);
}

TEST_F(FieldRoutinesTest, CopyFollowsTheTypesOfBothFields) {
  static const struct {
    const char* name;
    const char* to;
    const char* from;
    const char* expected;  // FieldText of the target afterwards (memo: its text)
  } kCases[] = {
      {"N beyond 16 bits into I goes through the 32-bit store", "INT", "NUM", "40000"},
      {"N into N of another width", "WIDE", "NUM", "     40000"},
      {"memo into character is cut to the width", "SHORT", "MEMO", "a me"},
      {"memo into memo", "MEMO", "MEMO", "a memo text"},
      {"character into character", "SHORT", "NAME", "abc "},
      {"character into numeric stores its 16-bit value", "WIDE", "NAME", "         0"},
      {"I into character as its number", "NAME", "INT", "   40000"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(m_table->top(), dbf::kOk);
    (void)CopyFieldValue(f(c.to), f(c.from));
    // An integer field's raw bytes are binary, so it is compared through asLong; memo fields are
    // compared through their text.
    if (f(c.to)->type() == 'I') {
      EXPECT_EQ(std::to_string(f(c.to)->asLong()), c.expected);
    } else if (f(c.to)->type() == 'M') {
      EXPECT_EQ(MemoText(f(c.to)), c.expected);
    } else {
      EXPECT_EQ(FieldText(f(c.to)), c.expected);
    }
  }
}

TEST_F(FieldRoutinesTest, GoToRecordOnlyToRecordsThatExist) {
  static const struct {
    int32_t n;
    int expected;
  } kCases[] = {{1, 0}, {0, -1}, {-3, -1}, {2, -1}};
  for (const auto& c : kCases) {
    EXPECT_EQ(GoToRecord(m_table, c.n), c.expected) << c.n;
    // A refused move leaves record 1 current.
    EXPECT_EQ(m_table->recNo(), 1u) << "did not move for " << c.n;
  }
  EXPECT_EQ(GoToRecord(nullptr, 1), -1);
}

}  // namespace
}  // namespace veldiag::tablestore
