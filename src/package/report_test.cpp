#include "package/report.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "base/windows1252.h"
#include "diagnosis/grid_csv.h"
#include "platform/testing/test_env.h"

namespace veldiag::package {
namespace {

std::chrono::system_clock::time_point localTime(int year, int month, int day, int hour,
                                                int minute) {
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = 42;
  local.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&local));
}

environment::ProbeFacts sampleFacts() {
  environment::ProbeFacts facts;
  facts.testMakerVersion = "6.2";
  facts.playerVersion = "(not installed)";
  facts.installationType = {"NETWORK", environment::FactColour::kBlue};
  facts.font = {"CORRUPT", environment::FactColour::kRed};
  facts.adminRights = {"NO", environment::FactColour::kRed};
  facts.systemPermission = {"YES", environment::FactColour::kGreen};
  facts.osVersion = "WinXP/.NET Server";
  facts.programLocation =
      "C:\\Programmes\\Fran\xC3\xA7"
      "ais\\Quenvale";
  facts.databaseLocation = "Q:\\\xCE\xA9mega\\Databases";
  return facts;
}

TEST(GeneralReportTest, SixteenLinesAsTheWindowShowsThem) {
  const std::string expected =
      "Quenvale Diagnostic Information\r\n"
      "\r\n"
      "Date: 03/07/2026 09:05\r\n"
      "\r\n"
      "General Information\r\n"
      "     Veldrin Version = 6.2\r\n"
      "     Quengame Version = (not installed)\r\n"
      "     Installation Type = NETWORK\r\n"
      "     Quenvale Font = CORRUPT\r\n"
      "     Admin Rights = NO\r\n"
      "     Permission to System32 = YES\r\n"
      "     OS Version: WinXP/.NET Server\r\n"
      "\r\n"
      "Folders\r\n"
      "     Program Location: C:\\Programmes\\Fran\xE7"
      "ais\\Quenvale\r\n"
      "     Database Location: Q:\\?mega\\Databases";
  std::string report = buildGeneralReport(platform::testing::systemEnv(), sampleFacts(),
                                          localTime(2026, 3, 7, 9, 5));
  EXPECT_EQ(utf8ToWindows1252(report), expected);
}

TEST(GeneralReportTest, DateIsTwoDigitsOnTheTwentyFourHourClock) {
  static const struct {
    int year, month, day, hour, minute;
    const char* expected;
  } kCases[] = {
      {2026, 1, 2, 0, 0, "01/02/2026 00:00"},
      {2026, 12, 31, 23, 59, "12/31/2026 23:59"},
      {1999, 10, 9, 13, 7, "10/09/1999 13:07"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(reportDate(platform::testing::systemEnv(),
                         localTime(c.year, c.month, c.day, c.hour, c.minute)),
              c.expected)
        << c.expected;
  }
}

// The two grids in the product's CSV form: quotes removed, nothing else escaped (commas, CR, LF
// kept), CR LF after every line, Windows-1252 bytes.
TEST(PackageCsvTest, BothGridsByteForByte) {
  environment::ProbeFacts facts;
  environment::SystemFileRow registered;
  registered.name = "c4fox32.dll";
  registered.registered = {"YES", environment::FactColour::kGreen};
  registered.size = 286720;
  environment::SystemFileRow missing;
  missing.name = "ATX32PIC.DLL";
  missing.registered = {"N\\A", environment::FactColour::kGreen};
  environment::SystemFileRow odd;
  odd.name = "we\"ird, na\xC3\xAFve\r\nname \xE2\x82\xAC \xE4\xB8\xAD";
  odd.registered = {"NO", environment::FactColour::kRed};
  odd.size = 7;
  facts.systemFiles = {registered, missing, odd};
  EXPECT_EQ(utf8ToWindows1252(diagnosis::GridToCsv(systemFilesGrid(facts))),
            "\"File\",\"Registered\",\"File Size\"\r\n"
            "\"c4fox32.dll\",\"YES\",\"286720 bytes\"\r\n"
            "\"ATX32PIC.DLL\",\"N\\A\",\"0 bytes\"\r\n"
            "\"weird, na\xEFve\r\nname \x80 ?\",\"NO\",\"7 bytes\"\r\n");

  // Without a check: the header line only.
  EXPECT_EQ(diagnosis::GridToCsv(problemGrid(nullptr)),
            "\"Location\",\"Table Name\",\"Error\",\"Action Taken\"\r\n");

  diagnosis::CheckReport report;
  diagnosis::TableProblem shown;
  shown.TableName = "exams";
  shown.FilePath =
      "C:\\Quenvale\\Databases\\Quenvale\\Fran\xC3\xA7"
      "ais\\exams.dbf";
  shown.Message = "Field \"NAME\" is missing, or \"wrong\"\r\nsee log";
  shown.Repair = diagnosis::kRepaired;
  diagnosis::TableProblem hidden = shown;
  hidden.TableName = "copy";
  hidden.Shown = false;
  diagnosis::TableProblem second;
  second.TableName = "users";
  second.FilePath = "C:\\Quenvale\\Databases\\Quenvale\\users.dbf";
  second.Message = "Duplicate rows";
  report.problems = {shown, hidden, second};
  EXPECT_EQ(utf8ToWindows1252(diagnosis::GridToCsv(problemGrid(&report))),
            "\"Location\",\"Table Name\",\"Error\",\"Action Taken\"\r\n"
            "\"\\Fran\xE7"
            "ais\\exams.dbf\",\"exams\","
            "\"Field NAME is missing, or wrong\r\nsee log\",\"Repaired\"\r\n"
            "\"\\users.dbf\",\"users\",\"Duplicate rows\",\"None\"\r\n");
}

}  // namespace
}  // namespace veldiag::package
