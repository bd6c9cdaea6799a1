// Key expressions: results, text forms and fixed lengths of the language the index keys use
// (src/dbf/formats.md, "Key expressions"), and parse errors returned as results.
#include "dbf/expression.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "dbf/field_codec.h"
#include "dbf/table_header.h"
#include "dbf/testing/test_tables.h"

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
                               std::string(5000, '-') + "qty", std::string(5000, '!') + "ok",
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

std::string hexOf(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) out += fmt::format("{:02X}", c);
  return out;
}

// BINTOC's bytes follow the documented rule: the number's bytes big-endian (two's complement for
// sizes 1, 2, 4; IEEE single for F, double for B and 8), the sign bit inverted unless S, the
// whole reversed with R. So BINTOC(1) is 80 00 00 01 and the bytes order as the numbers do.
TEST(Expression, BintocGivesTheDocumentedBytes) {
  Record r = sampleRecord();  // QTY 12, CNT -2
  const struct {
    const char* text;
    const char* hex;
  } kCases[] = {
      {"BINTOC(1)", "80000001"},
      {"BINTOC(0)", "80000000"},
      {"BINTOC(-1)", "7FFFFFFF"},
      {"BINTOC(-2147483648)", "00000000"},
      {"BINTOC(2147483647)", "FFFFFFFF"},
      {"BINTOC(qty)", "8000000C"},
      {"BINTOC(cnt)", "7FFFFFFE"},
      {"BINTOC(cnt,4)", "7FFFFFFE"},
      {"BINTOC(0,1)", "80"},
      {"BINTOC(-128,1)", "00"},
      {"BINTOC(127,1)", "FF"},
      {"BINTOC(1000,2)", "83E8"},
      {"BINTOC(1000,'2')", "83E8"},
      {"BINTOC(-1000,2)", "7C18"},
      {"BINTOC(qty,1)", "8C"},
      {"BINTOC(1,'4RS')", "01000000"},
      {"BINTOC(1,'rs')", "01000000"},
      {"BINTOC(1,'R')", "01000080"},
      {"BINTOC(1,'S')", "00000001"},
      {"BINTOC(-100,'F')", "42C80000"},  // -100.0f is C2 C8 00 00
      {"BINTOC(1,'B')", "BFF0000000000000"},
      {"BINTOC(1,8)", "BFF0000000000000"},
      {"BINTOC(2.7)", "80000002"},  // the integer forms drop the fraction
      {"BINTOC(300,1)", "AC"},      // beyond the size: the low byte 0x2C, sign bit inverted
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    auto e = Expression::parse(r.fields, c.text);
    ASSERT_TRUE(e.isOk()) << e.status().toString();
    EXPECT_EQ(e->type(), ValueType::kCharacter);
    std::string text = e->str(r.view());
    EXPECT_EQ(hexOf(text), c.hex);
    EXPECT_EQ(e->keyLength(), int(std::string(c.hex).size() / 2));
  }
  // Byte order is number order across the sign, for every integer size.
  for (const char* size : {"1", "2", "4"}) {
    std::string previous;
    for (int v : {-128, -100, -1, 0, 1, 2, 100, 127}) {
      auto e = Expression::parse(r.fields, fmt::format("BINTOC({},{})", v, size));
      ASSERT_TRUE(e.isOk());
      std::string key = e->str(r.view());
      EXPECT_LT(previous, key) << "size " << size << " value " << v;
      previous = key;
    }
  }
  for (const char* bad :
       {"BINTOC(1,3)", "BINTOC(1,'X')", "BINTOC(1,'12')", "BINTOC(name)", "BINTOC(1,qty)"}) {
    EXPECT_FALSE(Expression::parse(r.fields, bad).isOk()) << bad;
  }
}

// TTOC(t, 1) is the 14-character yyyymmddhhmmss form and TTOC(t, 3) the 19-character
// yyyy-mm-ddThh:mm:ss form, neither affected by settings; the other forms follow SET DATE,
// HOURS and SECONDS, which a tag does not record, so they do not parse (the tag is then not
// understood rather than keyed on a guess).
TEST(Expression, TtocFormsThatDoNotDependOnSettings) {
  Record r;
  r.fields = {fieldOf("STAMP", 'T', 8), fieldOf("NOSTAMP", 'T', 8), fieldOf("DAY", 'D', 8)};
  int length = assignFieldOffsets(r.fields);
  r.bytes.assign(size_t(length), ' ');
  auto* p = r.bytes.data() + r.fields[0].offset;
  // 2024-01-31 (day 2460341) 13:05:09 = 47109000 ms.
  const uint8_t stamp[8] = {0xB5, 0x8A, 0x25, 0x00, 0x88, 0xD3, 0xCE, 0x02};
  std::copy(std::begin(stamp), std::end(stamp), p);
  std::fill_n(r.bytes.data() + r.fields[1].offset, 8, uint8_t(0));
  storeText(r.fields[2], r.bytes.data(), "20240131");
  const struct {
    const char* text;
    const char* expected;
  } kCases[] = {
      {"TTOC(stamp,1)", "20240131130509"}, {"TTOC(stamp,3)", "2024-01-31T13:05:09"},
      {"TTOC(day,1)", "20240131000000"},   {"TTOC(nostamp,1)", "              "},
      {"DTOS(stamp)", "20240131"},         {"TTOC(stamp,1)+DTOS(day)", "2024013113050920240131"},
      {"DTOS(TTOD(stamp))", "20240131"},   {"TTOC(DTOT(day),1)", "20240131000000"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    auto e = Expression::parse(r.fields, c.text);
    ASSERT_TRUE(e.isOk()) << e.status().toString();
    EXPECT_EQ(e->str(r.view()), c.expected);
    EXPECT_EQ(e->keyLength(), int(std::string(c.expected).size()));
  }
  for (const char* bad : {"TTOC(stamp)", "TTOC(stamp,2)", "TTOC('x',1)"}) {
    EXPECT_FALSE(Expression::parse(r.fields, bad).isOk()) << bad;
  }
}

// NULL as Visual FoxPro carries it: a NULL field makes its operators and functions NULL; IIF
// takes a NULL condition as false; ISNULL and NVL look at it; a definite .F. decides AND and a
// definite .T. decides OR. Only Visual FoxPro tables have NULLs.
TEST(Expression, NullComesFromTheNullFlagsAndGoesThroughTheExpression) {
  Record r;
  FieldInfo id = fieldOf("ID", 'I', 4);
  id.flags = 0x02;
  FieldInfo name = fieldOf("NAME", 'C', 6);
  name.flags = 0x02;
  FieldInfo flags = fieldOf("_NULLFLAGS", '0', 1);
  flags.flags = 0x05;
  r.fields = {id, name, fieldOf("QTY", 'N', 3), flags};
  int length = assignFieldOffsets(r.fields);
  r.bytes.assign(size_t(length), ' ');
  storeText(r.fields[0], r.bytes.data(), "5");
  storeText(r.fields[1], r.bytes.data(), "ALPHA");
  storeText(r.fields[2], r.bytes.data(), "7");
  uint8_t& bits = r.bytes[size_t(r.fields[3].offset)];
  struct Case {
    const char* text;
    bool isNull;
    std::string text0;  // str() when not NULL
  };
  auto check = [&](const std::vector<Case>& cases) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.text);
      auto e = Expression::parse(r.fields, c.text, true);
      ASSERT_TRUE(e.isOk()) << e.status().toString();
      Value v = e->evaluate(r.view());
      EXPECT_EQ(v.isNull, c.isNull);
      if (!c.isNull) {
        EXPECT_EQ(e->str(r.view()), c.text0);
      }
    }
  };
  bits = 0x00;  // nothing NULL
  check(
      {{"id", false, "          5"}, {"UPPER(name)", false, "ALPHA "}, {"ISNULL(id)", false, "F"}});
  bits = 0x01;  // ID is NULL (its bit is the first nullable field's)
  check({
      {"id", true, ""},
      {"id+1", true, ""},
      {"-id", true, ""},
      {"STR(id,3)", true, ""},
      {"STR(id,3)+name", true, ""},
      {"BINTOC(id)", true, ""},
      {"id=1", true, ""},
      {"UPPER(name)", false, "ALPHA "},
      {"ISNULL(id)", false, "T"},
      {"NVL(id,qty)", false, "          7"},  // the wider of the two text forms
      {"IIF(id=5,'A','B')", false, "B"},
      {"IIF(ISNULL(id),'N','V')", false, "N"},
      {".F. AND id=1", false, "F"},
      {"id=1 AND .F.", false, "F"},
      {".T. OR id=1", false, "T"},
      {"id=1 OR .F.", true, ""},
      {"qty", false, "  7"},
  });
  bits = 0x02;  // NAME is NULL
  check({{"id", false, "          5"},
         {"UPPER(name)", true, ""},
         {"NVL(name,'none')", false, "none  "}});
  // The same layout read as a FoxPro 2.x table: descriptor flags mean nothing, nothing is NULL.
  auto plain = Expression::parse(r.fields, "id", false);
  ASSERT_TRUE(plain.isOk());
  EXPECT_FALSE(plain->canBeNull());
  EXPECT_FALSE(plain->evaluate(r.view()).isNull);
  auto nullable = Expression::parse(r.fields, "STR(id)", true);
  ASSERT_TRUE(nullable.isOk());
  EXPECT_TRUE(nullable->canBeNull());
  EXPECT_FALSE(Expression::parse(r.fields, "qty+1", true)->canBeNull());
  EXPECT_FALSE(Expression::parse(r.fields, "ISNULL(id)", true)->canBeNull());
}

// Tables of a database container store 10-character names while their tags use the long ones:
// a name no field has stands for the one field named by its first 10 characters.
TEST(Expression, LongFieldNamesResolveOnTheirFirstTenCharacters) {
  Record r;
  r.fields = {fieldOf("COMPANYNAM", 'C', 8), fieldOf("CONTACTTIT", 'C', 4),
              fieldOf("COMPANY", 'C', 3)};
  int length = assignFieldOffsets(r.fields);
  r.bytes.assign(size_t(length), ' ');
  storeText(r.fields[0], r.bytes.data(), "Acme");
  storeText(r.fields[1], r.bytes.data(), "Mr");
  storeText(r.fields[2], r.bytes.data(), "X");
  const struct {
    const char* text;
    const char* expected;
  } kCases[] = {
      {"UPPER(companyname)", "ACME    "},
      {"companynam", "Acme    "},
      {"customers.companyname+contacttitle", "Acme    Mr  "},
      {"company", "X  "},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    auto e = Expression::parse(r.fields, c.text);
    ASSERT_TRUE(e.isOk()) << e.status().toString();
    EXPECT_EQ(e->str(r.view()), c.expected);
  }
  EXPECT_FALSE(Expression::parse(r.fields, "compan").isOk());        // short and no such field
  EXPECT_FALSE(Expression::parse(r.fields, "companyxname").isOk());  // first 10 match nothing
  // Two fields that the first 10 characters name: the name stays unknown.
  r.fields.push_back(fieldOf("COMPANYNAM", 'C', 2));
  assignFieldOffsets(r.fields);
  EXPECT_FALSE(Expression::parse(r.fields, "companyname").isOk());
}

}  // namespace
}  // namespace veldiag::dbf
