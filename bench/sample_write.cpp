// How fast `veldiag sample` writes an installation: the whole run (product files, templates,
// brand and course tables with their memo files and indexes, the final flush) for a given
// number of big-table rows, with the bytes written per second. Compare with
// `dd if=/dev/zero of=F bs=1M count=<MB> conv=fsync` on the same disk; the folder is
// VELDIAG_BENCH_DIR or the system's temporary folder.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "courses/marked_text.h"
#include "platform/posix/posix_env.h"
#include "sample/sample_installation.h"

namespace {

namespace fs = std::filesystem;

fs::path benchFolder() {
  const char* dir = std::getenv("VELDIAG_BENCH_DIR");
  fs::path base = dir != nullptr ? fs::path(dir) : fs::temp_directory_path();
  return base / ("veldiag_sample_bench_" + std::to_string(::getpid()));
}

uint64_t bytesBelow(const fs::path& folder) {
  uint64_t total = 0;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) total += entry.file_size();
  }
  return total;
}

void BM_WriteSample(benchmark::State& state) {
  // The machine and the settings as `veldiag sample` has them.
  const std::unique_ptr<veldiag::platform::Env> env =
      veldiag::platform::makeSystemEnv(veldiag::platform::loadRunSettings());
  const fs::path folder = benchFolder();
  uint64_t bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(folder);
    state.ResumeTiming();
    veldiag::sample::SampleOptions options;
    options.installFolder = folder;
    options.rows = uint64_t(state.range(0));
    options.seed = 1;
    options.today = std::chrono::year(2026) / 12 / 12;
    options.cipherKey = veldiag::courses::courseCipherKey(env->settings());
    auto report = veldiag::sample::writeSampleInstallation(*env, options);
    if (!report) {
      state.SkipWithError(report.status().message().c_str());
      break;
    }
    state.PauseTiming();
    bytes = bytesBelow(folder);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(int64_t(bytes) * int64_t(state.iterations()));
  state.counters["MB"] = double(bytes) / (1024.0 * 1024.0);
  state.counters["rows"] = double(state.range(0));
  fs::remove_all(folder);
}
BENCHMARK(BM_WriteSample)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
