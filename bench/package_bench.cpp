// The diagnostic package (what `veldiag package --no-check` asks of the core once the facts are
// probed: empty the work folder, write general.txt and the two CSV files, copy debuglog.txt and
// the logs, the manifest with every file's SHA-256, zip, SHA-256 of the zip) of an installation
// with 40 days of logs, against `zip -j` of the very same files (the work folder after a build,
// so a cut log is cut the same way) into a fresh zip. Each log holds log lines of the size given
// (the first argument, in KiB); the second argument adds a runaway debug log of that many GiB in
// logs\ (sparse but for its last 40 MiB of log lines, which is all the package reads of it: it
// takes the last 25 MiB). Both write to the same disk. peak_rss_mb is the process's peak resident
// memory during the builds, which starts from rss_before_mb, what the setup left resident.
//
//   scripts/build.sh build/bench -DVELDIAG_BENCH=ON -DCMAKE_BUILD_TYPE=Release
//   build/bench/bench/package_bench
//
// The goal: the package within 1.5 times `zip -j`.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "fileaccess/installation.h"
#include "package/package.h"
#include "platform/posix/posix_env.h"
#include "platform/testing/test_env.h"
#include "platform/testing/test_folder.h"

namespace {

using namespace veldiag;
namespace fs = std::filesystem;

constexpr int kLogDays = 40;

struct Installation {
  platform::testing::TestFolder tree;
  std::unique_ptr<platform::PosixEnv> env;
  package::PackageInputs inputs;
};

std::string logText(int day, size_t bytes) {
  std::string text;
  for (int line = 0; text.size() < bytes; ++line) {
    text += "2026-11-" + std::to_string(1 + day % 28) + " 09:" + std::to_string(10 + line % 50) +
            " OpenTable C:\\Quenvale\\Databases\\Quenvale\\Math\\Algebra1\\exams.dbf code " +
            std::to_string(line * 7919 % 1000) + " record " + std::to_string(line) + "\r\n";
  }
  return text;
}

// A log of size bytes whose last tailBytes are log lines and the rest a hole.
void writeRunawayLog(const fs::path& path, uint64_t size, size_t tailBytes) {
  std::string tail = logText(7, tailBytes);
  tail.resize(tailBytes);
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return;
  if (::fseeko(file, off_t(size - tail.size()), SEEK_SET) == 0) {
    std::fwrite(tail.data(), 1, tail.size(), file);
  }
  std::fclose(file);
}

std::unique_ptr<Installation> makeInstallation(size_t logBytes, uint64_t runawayGiB = 0) {
  auto made = std::make_unique<Installation>();
  made->tree.folder("c/Quenvale/Databases/Quenvale");
  made->tree.folder("tmp");
  for (int day = 0; day < kLogDays; ++day) {
    char name[64];
    std::snprintf(name, sizeof name, "c/Quenvale/logs/debuglog_2026_%02d_%02d.txt", 10 + day / 28,
                  1 + day % 28);
    made->tree.file(name, logText(day, logBytes));
  }
  made->tree.file("c/Quenvale/debuglog.txt", logText(99, logBytes));
  if (runawayGiB > 0) {
    writeRunawayLog(made->tree / "c/Quenvale/logs/debuglog_runaway.txt", runawayGiB << 30,
                    40u << 20);
  }
  platform::HostConfig config;
  config.drives['C'] = made->tree / "c";
  config.drives['Z'] = "/";
  config.currentFolder = made->tree / "c" / "Quenvale";
  config.tempFolder = made->tree / "tmp";
  made->env = platform::testing::mappedEnv(config);
  environment::ProbeFacts& facts = made->inputs.facts;
  facts.programLocation = "C:\\Quenvale";
  facts.databaseLocation = "C:\\Quenvale\\Databases";
  for (int i = 0; i < 59; ++i) {
    environment::SystemFileRow row;
    row.name = "component" + std::to_string(i) + ".dll";
    row.registered.text = i < 25 ? "YES" : "N\\A";
    row.size = 100000 + i;
    facts.systemFiles.push_back(row);
  }
  return made;
}

Result<package::Package> build(Installation& installation) {
  auto at = fileaccess::Installation::atAppPath("C:\\Quenvale", *installation.env);
  return package::buildPackage(at, installation.inputs);
}

// Linux resets the process's peak resident size when "5" is written to /proc/self/clear_refs, so
// the peak read after a build is the build's own (the setup's big strings are gone by then).
void resetPeakResident() {
  if (std::FILE* file = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", file);
    std::fclose(file);
  }
}

// A line of /proc/self/status ("VmHWM", "VmRSS"), in MiB.
double statusMiB(const char* key) {
  double kib = 0;
  if (std::FILE* file = std::fopen("/proc/self/status", "r")) {
    const std::string format = std::string(key) + ": %lf kB";
    char line[256];
    while (std::fgets(line, sizeof line, file) != nullptr) {
      if (std::sscanf(line, format.c_str(), &kib) == 1) break;
    }
    std::fclose(file);
  }
  return kib / 1024;
}

void BM_Package(benchmark::State& state) {
  auto installation = makeInstallation(size_t(state.range(0)) * 1024, uint64_t(state.range(1)));
  resetPeakResident();
  // What the process holds before the first build (the setup's leftovers): the peak is at least
  // this.
  state.counters["rss_before_mb"] = statusMiB("VmRSS");
  for (auto _ : state) {
    auto built = build(*installation);
    if (!built) {
      state.SkipWithError(built.status().message().c_str());
      return;
    }
    state.counters["zip_bytes"] = double(built->zipSize);
  }
  state.counters["peak_rss_mb"] = statusMiB("VmHWM");
}

// The yardstick: `zip -j` of the work folder's files after a build (the same 44 files), into a
// zip that does not exist yet.
void BM_ZipJ(benchmark::State& state) {
  auto installation = makeInstallation(size_t(state.range(0)) * 1024, uint64_t(state.range(1)));
  auto built = build(*installation);
  if (!built) {
    state.SkipWithError(built.status().message().c_str());
    return;
  }
  const fs::path work = installation->tree / "tmp" / "quentemp";
  const fs::path zip = installation->tree / "zipj.zip";
  const std::string command = "zip -q -j " + zip.string() + " " + work.string() + "/*";
  for (auto _ : state) {
    fs::remove(zip);
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("zip failed");
      return;
    }
  }
  state.counters["zip_bytes"] = double(fs::file_size(zip));
}

BENCHMARK(BM_ZipJ)
    ->Args({4, 0})
    ->Args({256, 0})
    ->Args({4, 3})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Package)
    ->Args({4, 0})
    ->Args({256, 0})
    ->Args({4, 3})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
