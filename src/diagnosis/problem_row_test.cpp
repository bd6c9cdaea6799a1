/*
 * Tests the problem-row helpers and the CSV writer against fixed case tables: location cutting,
 * action and colour per repair code, detail text layout, and cell quoting.
 */
#include "diagnosis/problem_row.h"

#include <gtest/gtest.h>

#include "diagnosis/grid_csv.h"

namespace veldiag::diagnosis {
namespace {

TEST(ProblemRowTest, LocationIsTheTextAfterTheLastQuenvale) {
  static const struct {
    const char* path;
    const char* expected;
  } kCases[] = {
      {"C:\\QUENVALE\\DATABASES\\QUENVALE\\\\users.dbf", "\\\\users.dbf"},
      {"C:\\QUENVALE\\DATABASES\\QUENVALE\\MATH1\\\\exams.dbf", "\\MATH1\\\\exams.dbf"},
      {"C:\\Quenvale\\Databases\\Quenvale\\Area\\Quenvale Course\\\\x.dbf", " Course\\\\x.dbf"},
      {"c:\\quenvale\\databases\\quenvale\\Math\\\\Users.DBF", "\\Math\\\\Users.DBF"},
      {"D:\\DATA\\users.dbf", "\\users.dbf"},  // no brand folder: from the 8th character on
      {"D:\\X", ""},
  };
  // In the third case the last "QUENVALE" sits inside a folder name. The lower-case case shows
  // that matching ignores case while the output keeps the path's own letters.
  for (const auto& c : kCases) EXPECT_EQ(LocationText(c.path), c.expected) << c.path;
}

TEST(ProblemRowTest, ActionAndColourByRepairCode) {
  static const struct {
    RepairCode repair;
    bool critical;
    const char* action;
    Rgb colour;
    bool flagsTab;
  } kCases[] = {
      {kNoRepair, true, "None", kRed, true},        {kNoRepair, false, "None", kBlue, false},
      {kUpgraded, true, "Upgraded", kGreen, false}, {kRepaired, true, "Repaired", kGreen, false},
      {kRemoved, false, "Removed", kGreen, false},
  };
  for (const auto& c : kCases) {
    // Path and message are fixed because only the repair code and the critical flag decide action,
    // colour and tab flag. A repaired critical row must come out green and unflagged.
    ProblemRow row = MakeProblemRow("C:\\QUENVALE\\\\t.dbf", "t", "msg", c.repair, c.critical);
    EXPECT_EQ(row.ActionTaken, c.action) << c.repair;
    EXPECT_EQ(row.Colour, c.colour) << c.repair;
    EXPECT_EQ(row.FlagsDatabasesTab, c.flagsTab) << c.repair;
  }
}

TEST(ProblemRowTest, DetailTextSeparatesTheThreeCellsByBlankLines) {
  ProblemRow row = MakeProblemRow("C:\\QUENVALE\\M\\\\exams.dbf", "exams",
                                  "Blank row(s) found in table", kNoRepair, true);
  // The location keeps everything after the brand, starting with the backslash that follows it.
  EXPECT_EQ(RowDetailText(row), "\\M\\\\exams.dbf\r\n\r\nexams\r\n\r\nBlank row(s) found in table");
}

TEST(GridCsvTest, QuotesEveryCellAndDropsDoubleQuotes) {
  std::vector<GridRow> rows = {
      {"Location", "Table Name", "Error", "Action Taken"},
      {"\\\\users.dbf", "users", "say \"hi\", ok", "None"},
      {"a\r\nb", "", "x", "y"},
  };
  // The second row's inner quotes vanish while its comma stays, and the third row's CR LF passes
  // through unescaped.
  EXPECT_EQ(GridToCsv(rows),
            "\"Location\",\"Table Name\",\"Error\",\"Action Taken\"\r\n"
            "\"\\\\users.dbf\",\"users\",\"say hi, ok\",\"None\"\r\n"
            "\"a\r\nb\",\"\",\"x\",\"y\"\r\n");
  // No rows give empty text, with no line ending.
  EXPECT_EQ(GridToCsv({}), "");
}

}  // namespace
}  // namespace veldiag::diagnosis
