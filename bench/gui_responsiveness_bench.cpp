// How responsive the diagnostic window stays while "Check Databases" runs: the window (offscreen)
// checks a sample installation of 1,000,000 records in its four big tables through its real worker
// thread, while a 0 ms timer notes every turn of the event loop; the counter max_gap_ms is the
// longest time the loop went without a turn during the whole check (goal: under 50 ms), mean_gap_ms
// the mean, check_s the check's duration, tables the tables it checked.
//
//   scripts/build.sh build/bench -DVELDIAG_BENCH=ON -DCMAKE_BUILD_TYPE=Release
//   build/bench/bench/gui_responsiveness_bench
//
// The installation is written once per run of the program (about half a minute) and kept for every
// iteration; the check does not repair, so every iteration sees the same tables.
//
// BM_UploadPackageEventLoopGap measures the same while the menu's upload builds a package with a
// runaway 3 GiB log on the window's worker thread.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "courses/marked_text.h"
#include "environment/probe.h"
#include "fileaccess/installation.h"
#include "gui/databases_check.h"
#include "gui/main_window.h"
#include "platform/posix/posix_env.h"
#include "platform/testing/test_env.h"
#include "platform/testing/test_folder.h"
#include "sample/sample_installation.h"

namespace {

using namespace veldiag;

struct Sample {
  platform::testing::TestFolder tree;
  // Drive C: is the tree's "c"; the settings are the ones beside the program.
  std::unique_ptr<platform::PosixEnv> env;
  uint64_t bigRows = 0;
};

Sample& sampleOf(int64_t records) {
  static std::unique_ptr<Sample> made;
  static int64_t madeFor = -1;
  if (made && madeFor == records) return *made;
  made = std::make_unique<Sample>();
  madeFor = records;
  sample::SampleOptions options;
  options.installFolder = made->tree.path() / "c" / "Quenvale";
  options.rows = uint64_t(records);
  options.seed = 1;
  options.today = std::chrono::year(2026) / 12 / 1;
  options.cipherKey = courses::courseCipherKey(platform::testing::systemEnv().settings());
  auto report = sample::writeSampleInstallation(platform::testing::systemEnv(), options);
  if (!report) {
    std::fprintf(stderr, "sample failed: %s\n", report.status().message().c_str());
    std::abort();
  }
  made->bigRows = report->bigTableRows;
  platform::HostConfig config;
  config.drives['C'] = made->tree.path() / "c";
  config.currentFolder = made->tree.path() / "c";
  made->env = std::make_unique<platform::PosixEnv>(config, platform::loadRunSettings());
  return *made;
}

void BM_CheckDatabasesEventLoopGap(benchmark::State& state) {
  Sample& sample = sampleOf(state.range(0));
  const fileaccess::Installation installation =
      fileaccess::Installation::atAppPath("C:\\Quenvale", *sample.env);
  double maxGapMs = 0, gapSumMs = 0, checkSeconds = 0;
  int64_t turns = 0;
  int64_t tables = 0;
  for (auto _ : state) {
    gui::MainWindow window;
    window.show();
    window.showProbed(installation, environment::ProbeFacts{});
    auto* check = window.findChild<gui::DatabasesCheck*>("databasesCheck");
    auto* cmdTry = window.findChild<QPushButton*>("cmdTry");

    QEventLoop loop;
    QObject::connect(check, &gui::DatabasesCheck::checkEnded, &loop, &QEventLoop::quit);
    QElapsedTimer clock;
    qint64 last = 0;
    QTimer turn;
    turn.setInterval(0);
    QObject::connect(&turn, &QTimer::timeout, [&] {
      const qint64 now = clock.nsecsElapsed();
      const double gapMs = double(now - last) / 1e6;
      maxGapMs = std::max(maxGapMs, gapMs);
      gapSumMs += gapMs;
      ++turns;
      last = now;
    });
    clock.start();
    turn.start();
    cmdTry->click();
    loop.exec();
    turn.stop();
    checkSeconds += double(clock.nsecsElapsed()) / 1e9;
    if (!check->lastReport()) {
      state.SkipWithError("the check did not run");
      break;
    }
    tables = check->lastReport()->tablesChecked;
  }
  state.counters["max_gap_ms"] = maxGapMs;
  state.counters["mean_gap_ms"] = turns ? gapSumMs / double(turns) : 0;
  state.counters["turns"] = double(turns);
  state.counters["check_s"] = checkSeconds / double(std::max<int64_t>(state.iterations(), 1));
  state.counters["tables"] = double(tables);
  state.counters["big_rows"] = double(sample.bigRows);
}

// The menu's "Upload Information to Quenvale" answered No: the package of the installation, with
// a runaway 3 GiB debug log in logs\ (sparse but for its last 40 MiB of log lines; the package
// cuts it to its last 25 MiB and deflates that), built on the window's worker thread while a 0 ms
// timer notes every turn of the event loop. max_gap_ms as above (goal: under 50 ms), build_s the
// time from the answer to the end of the menu operation.
void BM_UploadPackageEventLoopGap(benchmark::State& state) {
  Sample& sample = sampleOf(state.range(0));
  const fileaccess::Installation installation =
      fileaccess::Installation::atAppPath("C:\\Quenvale", *sample.env);
  const std::filesystem::path runaway =
      sample.tree.path() / "c" / "Quenvale" / "logs" / "debuglog_runaway.txt";
  if (!std::filesystem::exists(runaway)) {
    std::string tail;
    for (int line = 0; tail.size() < (40u << 20); ++line) {
      tail += "2026-12-01 09:" + std::to_string(10 + line % 50) +
              " OpenTable C:\\Quenvale\\Databases\\Quenvale\\Math\\exams.dbf record " +
              std::to_string(line) + "\r\n";
    }
    std::FILE* file = std::fopen(runaway.c_str(), "wb");
    if (file == nullptr ||
        ::fseeko(file, off_t((uint64_t(3) << 30) - tail.size()), SEEK_SET) != 0 ||
        std::fwrite(tail.data(), 1, tail.size(), file) != tail.size()) {
      state.SkipWithError("cannot write the runaway log");
      return;
    }
    std::fclose(file);
  }
  double maxGapMs = 0, gapSumMs = 0, buildSeconds = 0;
  int64_t turns = 0;
  for (auto _ : state) {
    gui::MainWindow window;
    window.show();
    window.showProbed(installation, environment::ProbeFacts{});
    bool opened = false;
    window.setTransferFormOpener([&](const std::filesystem::path&) { opened = true; });

    QEventLoop loop;
    QObject::connect(&window, &gui::MainWindow::uploadFinished, &loop, &QEventLoop::quit);
    QElapsedTimer clock;
    qint64 last = 0;
    bool answered = false;
    QTimer turn;
    turn.setInterval(0);
    QObject::connect(&turn, &QTimer::timeout, [&] {
      if (!answered) {
        // The question is up: No, and the build starts now.
        if (auto* box = window.findChild<QMessageBox*>("uploadQuestionBox")) {
          answered = true;
          box->button(QMessageBox::No)->click();
          clock.start();
          last = 0;
        }
        return;
      }
      const qint64 now = clock.nsecsElapsed();
      const double gapMs = double(now - last) / 1e6;
      maxGapMs = std::max(maxGapMs, gapMs);
      gapSumMs += gapMs;
      ++turns;
      last = now;
    });
    turn.start();
    window.uploadDiagnosticData();
    loop.exec();
    turn.stop();
    buildSeconds += double(clock.nsecsElapsed()) / 1e9;
    if (!opened) {
      state.SkipWithError("no package reached the upload form");
      break;
    }
  }
  state.counters["max_gap_ms"] = maxGapMs;
  state.counters["mean_gap_ms"] = turns ? gapSumMs / double(turns) : 0;
  state.counters["turns"] = double(turns);
  state.counters["build_s"] = buildSeconds / double(std::max<int64_t>(state.iterations(), 1));
}

BENCHMARK(BM_UploadPackageEventLoopGap)
    ->Arg(1'000)
    ->Iterations(3)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

BENCHMARK(BM_CheckDatabasesEventLoopGap)
    ->Arg(1'000'000)
    ->Iterations(2)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
