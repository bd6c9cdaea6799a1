#include "fileaccess/debug_log.h"

#include "fileaccess/access_test_fixture.h"
#include "platform/env.h"

namespace veldiag::fileaccess {
namespace {

using std::chrono::day;
using std::chrono::days;
using std::chrono::month;
using std::chrono::sys_days;
using std::chrono::year;
using std::chrono::year_month_day;

class DebugLogTest : public AccessTest {
 protected:
  void SetUp() override {
    AccessTest::SetUp();
    m_state.setAppPath(R"(C:\Quenvale)");
    m_state.today = [] { return year_month_day{year(2024), month(3), day(5)}; };
  }

  // The host-side name of the log dated days before 2024-03-05.
  static std::string logDaysAgo(int k) {
    year_month_day d{sys_days{year_month_day{year(2024), month(3), day(5)}} - days(k)};
    char text[40];
    std::snprintf(text, sizeof text, "debuglog_%04d_%02u_%02u.txt", int(d.year()),
                  unsigned(d.month()), unsigned(d.day()));
    return text;
  }
};

TEST_F(DebugLogTest, FirstWriteWithLoggingOffPreparesAndPrunesOnly) {
  // An existing "Logs" folder in another case is used, not doubled.
  m_tree.folder("c/Quenvale/Logs");
  for (int k : {0, 1, 7, 8, 15, 30, 31, 60}) m_tree.file("c/Quenvale/Logs/" + logDaysAgo(k));

  WriteLog(m_state, "a line");
  EXPECT_EQ(m_state.logFileName, R"(C:\Quenvale\logs\debuglog_2024_03_05.txt)");
  static const struct {
    int daysAgo;
    bool kept;
  } kCases[] = {{0, true},   {1, true},   {7, true},  {8, false},
                {15, false}, {30, false}, {31, true}, {60, true}};
  for (const auto& c : kCases) {
    EXPECT_EQ(m_tree.exists("c/Quenvale/Logs/" + logDaysAgo(c.daysAgo)), c.kept) << c.daysAgo;
  }
  EXPECT_EQ(m_tree.read("c/Quenvale/Logs/" + logDaysAgo(0)), "x");  // no line added
}

TEST_F(DebugLogTest, CreatesTheLogsFolder) {
  WriteLog(m_state, "x");
  EXPECT_TRUE(std::filesystem::is_directory(under("c/Quenvale/logs")));
  EXPECT_FALSE(m_tree.exists("c/Quenvale/logs/debuglog_2024_03_05.txt"));
}

TEST_F(DebugLogTest, LinesWhenLoggingIsOn) {
  m_state.loggingEnabled = true;
  WriteLog(m_state, "first");
  // The name is kept for the run, even past midnight.
  m_state.today = [] { return year_month_day{year(2024), month(3), day(6)}; };
  WriteLog(m_state, "second");
  EXPECT_EQ(m_tree.read("c/Quenvale/logs/debuglog_2024_03_05.txt"), "first\r\nsecond\r\n");
  EXPECT_FALSE(m_tree.exists("c/Quenvale/logs/debuglog_2024_03_06.txt"));
}

TEST_F(DebugLogTest, NoLogWithoutAppPath) {
  m_state.setAppPath("");
  m_state.loggingEnabled = true;
  WriteLog(m_state, "x");
  EXPECT_EQ(m_state.logFileName, "");
}

TEST_F(DebugLogTest, FallbackNameOnError) {
  m_state.today = [] { return year_month_day{year(2024), month(2), day(30)}; };
  PrepareLogFile(m_state);
  EXPECT_EQ(m_state.logFileName, R"(C:\Quenvale\debuglog.txt)");
}

// An Env whose clock stands still at one moment; everything else is the test's Env.
class StoppedClockEnv : public platform::EnvWrapper {
 public:
  StoppedClockEnv(platform::Env& target, std::chrono::system_clock::time_point at)
      : EnvWrapper(target), m_at(at) {}
  std::chrono::system_clock::time_point now() override { return m_at; }

 private:
  std::chrono::system_clock::time_point m_at;
};

TEST_F(DebugLogTest, DatedByTheRunsClock) {
  // Noon UTC: the same day in nearly every time zone, and far from the day the test runs.
  StoppedClockEnv stopped(env(), sys_days{year(2024) / 3 / 5} + std::chrono::hours(12));
  AccessState state(stopped);
  state.setAppPath(R"(C:\Quenvale)");
  PrepareLogFile(state);
  std::tm local = stopped.localTime(stopped.now());
  year_month_day expected{year(local.tm_year + 1900), month(unsigned(local.tm_mon + 1)),
                          day(unsigned(local.tm_mday))};
  EXPECT_EQ(expected.year(), year(2024));
  EXPECT_EQ(state.logFileName, datedLogName(state, expected));
}

}  // namespace
}  // namespace veldiag::fileaccess
