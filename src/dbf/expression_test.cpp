// Key expressions: results, text forms and fixed lengths of the language the index keys use
// (src/dbf/formats.md, "Key expressions"), and parse errors returned as results.
#include "dbf/expression.h"

#include <gtest/gtest.h>

#include "dbf/field_codec.h"
#include "dbf/table_header.h"
#include "dbf/test_tables.h"

namespace veldiag::dbf {
namespace {

using namespace testing;

struct Record {
  std::vector<FieldInfo> fields;
  std::vector<uint8_t> bytes;
  RecordView view(uint32_t recno = 7, bool deleted = false) const {
    return {&fields, bytes.data(), recno, deleted};
  }
};

// NAME C10 "SMITH", QTY N5 12, PRICE N8.2 3.5, OK L "T", BORN D 20240131, EMPTYD D blank,
// BLANKN N3 blank, CNT I -2, NOTE M, DATE D 20000101, TYPE N4 7, ORDER N2 3.
Record sampleRecord() {
  Record r;
  r.fields = {fieldOf("NAME", 'C', 10),  fieldOf("QTY", 'N', 5),  fieldOf("PRICE", 'N', 8, 2),
              fieldOf("OK", 'L', 1),     fieldOf("BORN", 'D', 8), fieldOf("EMPTYD", 'D', 8),
              fieldOf("BLANKN", 'N', 3), fieldOf("CNT", 'I', 4),  fieldOf("NOTE", 'M', 10),
              fieldOf("DATE", 'D', 8),   fieldOf("TYPE", 'N', 4), fieldOf("ORDER", 'N', 2)};
  int length = assignFieldOffsets(r.fields);
  r.bytes.assign(size_t(length), ' ');
  for (const auto& f : r.fields) blankField(f, r.bytes.data());
  auto set = [&](const char* name, const char* text) {
    storeText(r.fields[size_t(findField(r.fields, name))], r.bytes.data(), text);
  };
  set("NAME", "SMITH");
  set("QTY", "12");
  set("PRICE", "3.5");
  set("OK", "T");
  set("BORN", "20240131");
  set("CNT", "-2");
  set("DATE", "20000101");
  set("TYPE", "7");
  set("ORDER", "3");
  return r;
}

TEST(Expression, CharacterResultsAndTheirFixedLength) {
  Record r = sampleRecord();
  const struct {
    const char* text;
    std::string expected;
    int expectedLength;
  } kCases[] = {
      {"name", "SMITH     ", 10},
      {"NAME", "SMITH     ", 10},
      {"people->name", "SMITH     ", 10},
      {"people.name", "SMITH     ", 10},
      {"name+'X'", "SMITH     X", 11},
      {"name-\"X\"", "SMITHX     ", 11},
      {"'AB  ' - 'CD'", "ABCD  ", 6},
      {"[br]+'ack'", "brack", 5},
      {"UPPER(LOWER(name))", "SMITH     ", 10},
      {"lower(name)", "smith     ", 10},
      {"LEFT(name,3)", "SMI", 3},
      {"LEFT(name,30)", "SMITH     ", 10},
      {"RIGHT(name,3)", "   ", 3},
      {"SUBSTR(name,2,3)", "MIT", 3},
      {"SUBSTR(name,2)", "MITH     ", 9},
      {"SUBSTR(name,20,2)", "", 0},
      {"TRIM(name)+'|'", "SMITH|     ", 11},
      {"RTRIM(name)", "SMITH     ", 10},
      {"ALLTRIM('  a  ')", "a    ", 5},
      {"LTRIM('  a')", "a  ", 3},
      {"PADL('ab',5)", "   ab", 5},
      {"PADR('ab',5)", "ab   ", 5},
      {"PADL(name,3)", "SMI", 3},
      {"SPACE(2)+'x'", "  x", 3},
      {"STR(qty,5)", "   12", 5},
      {"STR(qty)", "        12", 10},
      {"STR(2.5,2)", " 3", 2},
      {"STR(2.675,5,2)", " 2.68", 5},
      {"STR(-3,5,0)", "   -3", 5},
      {"STR(123,2)", "**", 2},
      {"STR(-30,2)", "**", 2},
      {"STR(blankn,3,0)", "  0", 3},
      {"STR(price,6,1)", "   3.5", 6},
      {"STR(cnt,4)", "  -2", 4},
      {"STR(tYpE,3,0)+STR(order,2)", "  7 3", 5},
      {"DTOS(born)", "20240131", 8},
      {"DTOC(born,1)", "20240131", 8},
      {"DTOC(born)", "01/31/24", 8},
      {"DTOS(emptyd)", "        ", 8},
      {"DTOS(born+1)", "20240201", 8},
      {"DTOS(born-31)", "20231231", 8},
      {"DTOS(born+100150000100)", "        ", 8},
      {"DTOS(born-100150000100)", "        ", 8},
      {"DTOS(999999999999+born)", "        ", 8},
      {"DTOS(emptyd+1)", "        ", 8},
      {"name+DTOC(date,1)", "SMITH     20000101", 18},
      {"IIF(ok,'Y','N')", "Y", 1},
      {"IIF(qty>100,'big','small')", "small", 5},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    auto e = Expression::parse(r.fields, c.text);
    ASSERT_TRUE(e.isOk()) << e.status().toString();
    EXPECT_EQ(e->type(), ValueType::kCharacter);
    EXPECT_EQ(e->len(), c.expectedLength);
    EXPECT_EQ(e->keyLength(), c.expectedLength);
    EXPECT_EQ(e->str(r.view()), c.expected);
  }
}

TEST(Expression, OtherResultTypes) {
  Record r = sampleRecord();
  const struct {
    const char* text;
    ValueType type;
    double number;  // numeric results; Julian day for dates; 1/0 for logicals
    std::string str;
    int keyLength;
  } kCases[] = {
      {"qty", ValueType::kNumeric, 12, "   12", 8},
      {"price", ValueType::kNumeric, 3.5, "    3.50", 8},
      {"cnt", ValueType::kNumeric, -2, "         -2", 4},
      {"qty*2+1", ValueType::kNumeric, 25, std::string(18, ' ') + "25", 8},
      {"-qty", ValueType::kNumeric, -12, "  -12", 8},
      {"qty/4", ValueType::kNumeric, 3, std::string(16, ' ') + "3.00", 8},
      {"qty%5", ValueType::kNumeric, 2, std::string(19, ' ') + "2", 8},
      {"qty/0", ValueType::kNumeric, 0, std::string(16, ' ') + "0.00", 8},
      {"VAL('  -12.5abc')", ValueType::kNumeric, -12.5, std::string(14, ' ') + "-12.50", 8},
      {"VAL('abc')", ValueType::kNumeric, 0, std::string(16, ' ') + "0.00", 8},
      {"RECNO()", ValueType::kNumeric, 7, "         7", 8},
      {"born - {^2024-01-01}", ValueType::kNumeric, 30, std::string(18, ' ') + "30", 8},
      {"born", ValueType::kDate, 2460341, "20240131", 8},
      {"emptyd", ValueType::kDate, 0, "        ", 8},
      {"date", ValueType::kDate, 2451545, "20000101", 8},
      {"CTOD('01/31/2024')", ValueType::kDate, 2460341, "20240131", 8},
      {"CTOD('13/45/2024')", ValueType::kDate, 0, "        ", 8},
      {"{^2024-01-31}", ValueType::kDate, 2460341, "20240131", 8},
      {"ok", ValueType::kLogical, 1, "T", 1},
      {"DELETED()", ValueType::kLogical, 0, "F", 1},
      {"qty > 10 .AND. .NOT. ok", ValueType::kLogical, 0, "F", 1},
      {"qty = 12 AND name = 'SM'", ValueType::kLogical, 1, "T", 1},
      {"name = 'SMITH     X'", ValueType::kLogical, 0, "F", 1},
      {"name == 'SMITH'", ValueType::kLogical, 0, "F", 1},
      {"name == 'SMITH     '", ValueType::kLogical, 1, "T", 1},
      {"'MI' $ name", ValueType::kLogical, 1, "T", 1},
      {"qty <> 12 OR qty # 3", ValueType::kLogical, 1, "T", 1},
      {"name < 'SMITI' .AND. name >= 'SMITH'", ValueType::kLogical, 1, "T", 1},
      {"born = {^2024-01-31}", ValueType::kLogical, 1, "T", 1},
      {"!ok", ValueType::kLogical, 0, "F", 1},
      {"NOT (qty < 5)", ValueType::kLogical, 1, "T", 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    auto e = Expression::parse(r.fields, c.text);
    ASSERT_TRUE(e.isOk()) << e.status().toString();
    EXPECT_EQ(e->type(), c.type);
    Value v = e->evaluate(r.view());
    EXPECT_EQ(v.type, c.type);
    switch (c.type) {
      case ValueType::kNumeric:
        EXPECT_DOUBLE_EQ(v.number, c.number);
        break;
      case ValueType::kDate:
        EXPECT_EQ(v.julian, int32_t(c.number));
        break;
      case ValueType::kLogical:
        EXPECT_EQ(v.logical, c.number != 0);
        break;
      default:
        break;
    }
    EXPECT_EQ(e->str(r.view()), c.str);
    EXPECT_EQ(e->len(), int(c.str.size()));
    EXPECT_EQ(e->keyLength(), c.keyLength);
  }
}

TEST(Expression, DeletedAndRecnoFollowTheRecord) {
  Record r = sampleRecord();
  auto deleted = Expression::parse(r.fields, "DELETED()");
  auto recno = Expression::parse(r.fields, "STR(RECNO(),7,0)");
  ASSERT_TRUE(deleted.isOk() && recno.isOk());
  EXPECT_TRUE(deleted->evaluate(r.view(3, true)).logical);
  EXPECT_EQ(recno->str(r.view(1234567)), "1234567");
}

TEST(Expression, ParseErrorsAreResults) {
  Record r = sampleRecord();
  const char* kBad[] = {
      "",
      "   ",
      "name +",
      "nosuch",
      "UPPER(qty)",
      "name + qty",
      "FOO(name)",
      "(name",
      "'abc",
      "note",
      "STR()",
      "LEFT(name)",
      "name .AND. ok",
      "{^2024-13-01}",
      "qty ~ 2",
      "IIF(ok, 1, 'a')",
      "name name",
      "DTOS(name)",
      ")",
      "STR(qty,5,2,1)",
  };
  // Nesting deep enough to exhaust the stack is refused, whichever way it nests.
  const std::string kDeep[] = {std::string(5000, '(') + "qty" + std::string(5000, ')'),
                               std::string(5000, '-') + "qty",
                               std::string(5000, '!') + "ok",
                               "STR(" + std::string(5000, '(') + "qty"};
  EXPECT_TRUE(
      Expression::parse(r.fields, std::string(50, '(') + "qty" + std::string(50, ')')).isOk());
  std::vector<std::string> bad(std::begin(kBad), std::end(kBad));
  bad.insert(bad.end(), std::begin(kDeep), std::end(kDeep));
  for (const std::string& text : bad) {
    SCOPED_TRACE(text.substr(0, 40));
    auto e = Expression::parse(r.fields, text);
    EXPECT_FALSE(e.isOk());
    EXPECT_EQ(e.status().code(), StatusCode::kInvalidArgument);
    EXPECT_NE(e.status().message().find("position"), std::string::npos);
  }
}

TEST(Expression, ProductKeyLengths) {
  std::vector<FieldInfo> fields = {
      fieldOf("USER_NAME", 'C', 20), fieldOf("PASSWORD", 'C', 8), fieldOf("NAME", 'C', 50),
      fieldOf("DATE", 'D', 8),       fieldOf("TREE_ID", 'N', 3),  fieldOf("NODE_ID", 'N', 7),
      fieldOf("SESSION_ID", 'C', 7), fieldOf("ORDER", 'N', 2),    fieldOf("EDIT_PSWD", 'L', 1),
      fieldOf("TYPE", 'N', 4),       fieldOf("DATETIME", 'C', 12)};
  assignFieldOffsets(fields);
  const struct {
    const char* text;
    ValueType type;
    int keyLength;
  } kCases[] = {
      {"user_name+password", ValueType::kCharacter, 28},
      {"name+DTOC(date,1)", ValueType::kCharacter, 58},
      {"STR(tree_id,3,0)+STR(node_id,7,0)", ValueType::kCharacter, 10},
      {"session_id+STR(order,2)", ValueType::kCharacter, 9},
      {"edit_pswd", ValueType::kLogical, 1},
      {"date", ValueType::kDate, 8},
      {"type", ValueType::kNumeric, 8},
      {"datetime", ValueType::kCharacter, 12},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    auto e = Expression::parse(fields, c.text);
    ASSERT_TRUE(e.isOk()) << e.status().toString();
    EXPECT_EQ(e->type(), c.type);
    EXPECT_EQ(e->keyLength(), c.keyLength);
  }
}

}  // namespace
}  // namespace veldiag::dbf
