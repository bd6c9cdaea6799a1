// The whole database check of a sample installation of 20 courses (every course table with its
// production index and records that look like a school's) against reading every table file once
// (warm; in this process, and with `cat`), at 1x, 10x and 100x the rows (10,000 to 1,000,000
// records in the four big tables), so both the ratio to a plain read and the growth with the rows
// show. The check runs both writing and read-only (--read-only); repair is off, as in a first
// run; the sample is undamaged, so every table passes every check down to the row scans.
//
//   scripts/build.sh build/bench -DVELDIAG_BENCH=ON -DCMAKE_BUILD_TYPE=Release
//   build/bench/bench/diagnosis_check_bench
//
// Writing the installations takes a while before the first figure (about half a minute for the
// largest); they are written once and kept for the whole program.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "courses/marked_text.h"
#include "diagnosis/check_installation.h"
#include "diagnosis/diagnose_folder.h"
#include "diagnosis/run_session.h"
#include "fileaccess/installation.h"
#include "platform/posix/posix_env.h"
#include "platform/testing/test_env.h"
#include "platform/testing/test_folder.h"
#include "sample/product_files.h"
#include "sample/sample_installation.h"

namespace {

using namespace veldiag;
namespace fs = std::filesystem;

constexpr size_t kCourses = 20;

class NoWindow : public diagnosis::DiagnosisWindow {
 public:
  void NotifyProgress(int16_t) override { ++tables; }
  bool DiagnoseCancelled() override { return false; }
  int64_t tables = 0;
};
constexpr uint64_t kSeed = 1;

struct Installation {
  platform::testing::TestFolder tree;
  std::unique_ptr<platform::PosixEnv> env;  // drive C: on the tree
  fs::path databases;
  uint64_t bigRows = 0;
  uint64_t fileBytes = 0;
};

bool isTableFile(const fs::path& p) {
  std::string ext = p.extension().string();
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".dbf" || ext == ".cdx" || ext == ".fpt";
}

// The sample puts its courses in a few subject areas (fewer than 20); further copies of its
// course folders bring the count to 20. The sample is written with the share of the rows its own
// courses get, so the 20 courses hold about `records` big-table rows in all.
Installation& installation(int64_t records) {
  static std::map<int64_t, std::unique_ptr<Installation>> made;
  auto& slot = made[records];
  if (slot) return *slot;
  slot = std::make_unique<Installation>();
  size_t sampleCourses = 0;
  for (const auto& area : sample::sampleAreas(kSeed)) sampleCourses += area.courses.size();

  sample::SampleOptions options;
  options.installFolder = slot->tree.path() / "c" / "Quenvale";
  options.rows = uint64_t(records) * sampleCourses / kCourses;
  options.seed = kSeed;
  options.today = std::chrono::year_month_day(std::chrono::year(2026), std::chrono::month(12),
                                              std::chrono::day(1));
  // The sample is written at host paths, which the machine's own Env takes as they are.
  platform::Env& machine = platform::testing::systemEnv();
  options.cipherKey = courses::courseCipherKey(machine.settings());
  auto report = sample::writeSampleInstallation(machine, options);
  if (!report) {
    std::fprintf(stderr, "sample failed: %s\n", report.status().message().c_str());
    std::abort();
  }
  const auto& courseFolders = report.value().folders.courseFolders;
  for (size_t n = courseFolders.size(); n < kCourses; ++n) {
    const fs::path& from = courseFolders[n % courseFolders.size()];
    fs::copy(from, from.parent_path() / (from.filename().string() + std::to_string(n)),
             fs::copy_options::recursive);
  }
  slot->databases = options.installFolder / "Databases" / "Quenvale";
  slot->bigRows = report.value().bigTableRows * kCourses / courseFolders.size();
  for (const auto& e : fs::recursive_directory_iterator(slot->databases)) {
    if (e.is_regular_file() && isTableFile(e.path())) slot->fileBytes += e.file_size();
  }
  return *slot;
}

// A fresh Env for the installation's tree, as a new run of the program makes one.
platform::Env& useInstallation(Installation& inst) {
  platform::HostConfig config;
  config.drives['C'] = inst.tree.path() / "c";
  config.currentFolder = inst.tree.path() / "c";
  inst.env = platform::testing::mappedEnv(config);
  return *inst.env;
}

void setCounters(benchmark::State& state, const Installation& inst) {
  state.counters["big_rows"] = double(inst.bigRows);
  state.counters["MB"] = double(inst.fileBytes) / 1e6;
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(inst.fileBytes));
}

// The whole check, writing (as `veldiag check`) or read-only (as `veldiag check --read-only`,
// which opens every table read-only and writes nothing).
void wholeCheck(benchmark::State& state, bool readOnly) {
  Installation& inst = installation(state.range(0));
  fileaccess::Installation installation =
      fileaccess::Installation::atAppPath("C:\\Quenvale", useInstallation(inst));
  int64_t tables = 0;
  size_t rows = 0;
  for (auto _ : state) {
    diagnosis::CheckOptions options;
    options.readOnly = readOnly;
    auto report = diagnosis::checkInstallation(installation, options);
    if (!report) {
      state.SkipWithError(report.status().message().c_str());
      break;
    }
    tables += report.value().tablesChecked;
    rows = report.value().problems.size();
    benchmark::DoNotOptimize(report);
  }
  setCounters(state, inst);
  state.counters["tables"] = double(tables) / double(state.iterations());
  state.counters["problems"] = double(rows);
}

// The driver alone in one run session kept for every iteration, as the check was measured before
// it had one entry: the folder permission test then runs in the first iteration only, and no
// recovery scan precedes the walk. The difference to BM_WholeCheck is what a real run adds.
void BM_WholeCheckOneSession(benchmark::State& state) {
  Installation& inst = installation(state.range(0));
  diagnosis::RunSession run(
      fileaccess::Installation::atAppPath("C:\\Quenvale", useInstallation(inst)));
  NoWindow window;
  size_t rows = 0;
  for (auto _ : state) {
    auto problems =
        diagnosis::DiagnoseFolder(run, "C:\\Quenvale\\Databases\\Quenvale", window, false);
    rows = problems.size();
    benchmark::DoNotOptimize(problems);
  }
  setCounters(state, inst);
  state.counters["tables"] = double(window.tables) / double(state.iterations());
  state.counters["problems"] = double(rows);
}

void BM_WholeCheck(benchmark::State& state) { wholeCheck(state, false); }
void BM_WholeCheckReadOnly(benchmark::State& state) { wholeCheck(state, true); }

void BM_ReadEveryTableFile(benchmark::State& state) {
  Installation& inst = installation(state.range(0));
  std::string buffer(1 << 20, '\0');
  for (auto _ : state) {
    for (const auto& e : fs::recursive_directory_iterator(inst.databases)) {
      if (!e.is_regular_file() || !isTableFile(e.path())) continue;
      std::ifstream in(e.path(), std::ios::binary);
      while (in.read(buffer.data(), std::streamsize(buffer.size())) || in.gcount() > 0) {
        benchmark::DoNotOptimize(buffer.data());
      }
    }
  }
  setCounters(state, inst);
}

// The yardstick as a technician would take it: `cat` of every table file, the names handed over
// by find and xargs, so a few cat processes read them all.
void BM_CatEveryTableFile(benchmark::State& state) {
  Installation& inst = installation(state.range(0));
  std::string command = "find '" + inst.databases.string() +
                        "' -type f \\( -iname '*.dbf' -o -iname '*.cdx' -o -iname '*.fpt' \\) "
                        "-print0 | xargs -0 cat > /dev/null";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("cat failed");
  }
  setCounters(state, inst);
}

BENCHMARK(BM_CatEveryTableFile)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ReadEveryTableFile)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholeCheck)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholeCheckReadOnly)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholeCheckOneSession)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
