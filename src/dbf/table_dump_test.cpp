// The CSV form of `table dump`: header line, cell forms per type, quoting, deleted records.
#include "dbf/table_dump.h"

#include <gtest/gtest.h>

#include "dbf/dbf_layout.h"
#include "dbf/engine.h"
#include "dbf/testing/test_tables.h"
#include "platform/testing/test_env.h"
#include "platform/testing/test_folder.h"

namespace veldiag::dbf {

using platform::testing::systemEnv;
using platform::testing::TestFolder;
using platform::testing::writeBytes;
namespace {

using namespace testing;

TEST(TableDump, CellFormsAndQuoting) {
  TestFolder dir;
  std::vector<FieldInfo> fields = {fieldOf("NAME", 'C', 8), fieldOf("QTY", 'N', 6, 2),
                                   fieldOf("OK", 'L', 1), fieldOf("BORN", 'D', 8),
                                   fieldOf("NOTE", 'M', 10)};
  std::vector<uint32_t> blocks;
  writeBytes(dir / "t.fpt",
             memoBytes(64, {"line1\r\nline2", "say \"hi\", ok", std::string("caf\xE9")}, &blocks));
  writeBytes(
      dir / "t.dbf",
      tableBytes(
          kVersionFoxProMemo, fields,
          {" " + std::string("  lead  ") + "  1.50" + "T" + "20240131" + asciiBlock(blocks[0]),
           "*" + std::string("a,b     ") + " -0.25" + "n" + "        " + asciiBlock(blocks[1]),
           " " + std::string("q\"t     ") + "      " + " " + "        " + asciiBlock(blocks[2]),
           " " + std::string("\xC4hnlich ") + "  0.00" + "x" + "20000101" + std::string(10, ' ')}));
  Engine engine(systemEnv());
  auto t = engine.open(dir / "t.dbf");
  ASSERT_NE(t, nullptr) << engine.lastFailure().toString();
  std::string out;
  auto result = dumpTable(*t, [&](std::string_view s) { out += s; });
  EXPECT_EQ(result.records, 4u);
  EXPECT_TRUE(result.problems.empty());
  EXPECT_EQ(out,
            "deleted,name,qty,ok,born,note\n"
            ",  lead,1.50,T,20240131,\"line1\r\nline2\"\n"
            "*,\"a,b\",-0.25,F,,\"say \"\"hi\"\", ok\"\n"
            ",\"q\"\"t\",,?,,caf\xE9\n"
            ",\xC4hnlich,0.00,?,20000101,\n");
}

TEST(TableDump, DamagedMemoIsReportedAndTheDumpGoesOn) {
  TestFolder dir;
  std::vector<FieldInfo> fields = {fieldOf("NAME", 'C', 4), fieldOf("NOTE", 'M', 10)};
  writeBytes(dir / "t.fpt", memoBytes(64, {}));
  writeBytes(dir / "t.dbf", tableBytes(kVersionFoxProMemo, fields,
                                       {"a   " + asciiBlock(99), "b   " + std::string(10, ' ')}));
  Engine engine(systemEnv());
  auto t = engine.open(dir / "t.dbf");
  ASSERT_NE(t, nullptr);
  std::string out;
  auto result = dumpTable(*t, [&](std::string_view s) { out += s; });
  EXPECT_EQ(out, "deleted,name,note\n,a,\n,b,\n");
  ASSERT_EQ(result.problems.size(), 1u);
  const std::string& problem = result.problems[0];
  EXPECT_TRUE(problem.starts_with("record 1, field NOTE: ")) << problem;
  EXPECT_EQ(problem.find("record", 1), std::string::npos) << "one prefix: " << problem;
  EXPECT_NE(problem.find("block 99"), std::string::npos) << problem;
}

}  // namespace
}  // namespace veldiag::dbf

namespace veldiag::dbf {
namespace {

using namespace testing;

TEST(TableDump, VarLengthValuesAndNullsReadThroughTheNullFlags) {
  // NAME V(10) and CODE Q(6) take length bits 0 and 1 of _NullFlags, the nullable NOTE bit 2.
  std::vector<FieldInfo> fields = {fieldOf("NAME", 'V', 10), fieldOf("CODE", 'Q', 6),
                                   fieldOf("NOTE", 'C', 5), fieldOf("_NULLFLAGS", '0', 1)};
  fields[2].flags = 0x02;
  fields[3].flags = 0x05;
  const std::string shortName = std::string("abc") + std::string(6, '\0') + "\x03";
  const std::string shortCode = std::string("\x01\x02", 2) + std::string(3, '\0') + "\x02";
  TestFolder dir;
  writeBytes(dir / "t.dbf",
             tableBytes(kVersionVisualVarchar, fields,
                        {" " + shortName + "ABCDEF" + "hello" + "\x01",
                         " " + std::string("0123456789") + shortCode + "     " + "\x06",
                         " " + std::string(10, '\0') + std::string(6, '\0') + "     " + "\x03"},
                        true, true));
  Engine engine(systemEnv());
  auto t = engine.open(dir / "t.dbf");
  ASSERT_NE(t, nullptr) << engine.lastFailure().toString();
  std::string out;
  auto result = dumpTable(*t, [&](std::string_view s) { out += s; });
  EXPECT_TRUE(result.problems.empty());
  EXPECT_EQ(out,
            "deleted,name,code,note\n"
            ",abc,ABCDEF,hello\n"
            ",0123456789," +
                std::string("\x01\x02", 2) +
                ",.NULL.\n"
                ",,,\n");
}

}  // namespace
}  // namespace veldiag::dbf
