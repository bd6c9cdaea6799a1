// Resolving Windows path text written in any letter case onto a host tree of 10,000 files
// (100 folders of 100 files), 100,000 paths per run, against the same number of plain stat calls
// on the exact host paths. Run: build/bench/bench/platform_resolve_bench
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/posix/host.h"
#include "platform/testing/test_folder.h"

namespace {

using veldiag::platform::Host;
using veldiag::platform::HostConfig;

// Together with kFilesPerFolder this makes 100 × 100 = 10,000 distinct files, and the kPaths draws
// pick among them with repeats, so each file is asked for about 10 times per run.
constexpr int kFolders = 100;
constexpr int kFilesPerFolder = 100;
constexpr int kPaths = 100000;

// The three vectors are parallel: entry i of each names the same file, as mixed-case Windows text,
// as exact Windows text and as a host path.
struct Tree {
  veldiag::platform::testing::TestFolder folder;
  std::vector<std::string> windowsPaths;  // mixed case
  std::vector<std::string> exactWindowsPaths;
  std::vector<std::string> hostPaths;
  std::unique_ptr<Host> host;

  Tree() {
    std::filesystem::path root = folder.path() / "drive_c" / "Quenvale" / "Databases";
    std::vector<std::string> names;
    for (int f = 0; f < kFolders; ++f) {
      char folderName[32];
      std::snprintf(folderName, sizeof folderName, "Subject%03d", f);
      std::filesystem::create_directories(root / folderName);
      for (int i = 0; i < kFilesPerFolder; ++i) {
        char fileName[32];
        std::snprintf(fileName, sizeof fileName, "Table%03d.dbf", i);
        std::ofstream(root / folderName / fileName) << "x";
        names.push_back(std::string(folderName) + "\\" + fileName);
      }
    }
    // A fixed seed gives every run the same sequence of paths and the same case flips.
    std::mt19937 random(42);
    for (int i = 0; i < kPaths; ++i) {
      const std::string& name = names[random() % names.size()];
      std::string exact = "C:\\Quenvale\\Databases\\" + name;
      std::string mixed = exact;
      for (char& c : mixed) {
        // XOR with 0x20 swaps the case of an ASCII letter, e.g. 'Q' (0x51) becomes 'q' (0x71).
        // Each letter, the drive letter included, flips with chance one half, while digits,
        // backslashes and the colon are skipped by the isalpha test.
        if (std::isalpha(static_cast<unsigned char>(c)) && (random() & 1)) c ^= 0x20;
      }
      exactWindowsPaths.push_back(exact);
      windowsPaths.push_back(mixed);
      std::string host = root.string() + "/" + name;
      // Each name holds exactly one backslash, the one between folder and file, so find always
      // succeeds here.
      host[host.find('\\')] = '/';
      hostPaths.push_back(host);
    }
    HostConfig config;
    // Only drive C is mapped, and every generated path starts with "C:\".
    config.drives['C'] = folder.path() / "drive_c";
    host = std::make_unique<Host>(config);
  }
};

// The static local builds the tree once, on the first call, so creating the 10,000 files falls
// outside every timed loop and all four benchmarks share one Host.
Tree& tree() {
  static Tree t;
  return t;
}

void BM_ResolveMixedCase(benchmark::State& state) {
  Tree& t = tree();
  for (auto _ : state) {
    for (const std::string& path : t.windowsPaths) {
      auto resolved = t.host->resolve(path);
      benchmark::DoNotOptimize(resolved);
    }
  }
  // Counting kPaths items per iteration makes the report a rate per path, comparable across the
  // four benchmarks.
  state.SetItemsProcessed(state.iterations() * kPaths);
}
BENCHMARK(BM_ResolveMixedCase)->Unit(benchmark::kMillisecond);

void BM_ResolveMixedCaseColdCache(benchmark::State& state) {
  Tree& t = tree();
  for (auto _ : state) {
    // Whatever the resolver has remembered is dropped at the start of every timed iteration, and
    // this call's own cost is counted too.
    t.host->resolver().forgetAll();
    for (const std::string& path : t.windowsPaths) {
      auto resolved = t.host->resolve(path);
      benchmark::DoNotOptimize(resolved);
    }
  }
  state.SetItemsProcessed(state.iterations() * kPaths);
}
BENCHMARK(BM_ResolveMixedCaseColdCache)->Unit(benchmark::kMillisecond);

void BM_ResolveExactCase(benchmark::State& state) {
  Tree& t = tree();
  for (auto _ : state) {
    for (const std::string& path : t.exactWindowsPaths) {
      auto resolved = t.host->resolve(path);
      benchmark::DoNotOptimize(resolved);
    }
  }
  state.SetItemsProcessed(state.iterations() * kPaths);
}
BENCHMARK(BM_ResolveExactCase)->Unit(benchmark::kMillisecond);

// The baseline is plain stat on host paths already in exact case, with no matching of letter case.
void BM_PlainStat(benchmark::State& state) {
  Tree& t = tree();
  for (auto _ : state) {
    for (const std::string& path : t.hostPaths) {
      struct stat st;
      benchmark::DoNotOptimize(::stat(path.c_str(), &st));
    }
  }
  state.SetItemsProcessed(state.iterations() * kPaths);
}
BENCHMARK(BM_PlainStat)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
