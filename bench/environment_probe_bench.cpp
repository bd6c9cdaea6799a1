// The whole environment probe (what `veldiag probe` asks of the core: versions, font, system
// files, permission, admin rights, OS version, the course list) on the sample machine of
// `veldiag sample DIR --prefix --courses 20`: 20 courses and the 59 system files (54 present),
// reached through the prefix's drive links as a real run reaches them. The yardstick is reading
// every file the probe reads once, whole (warm; in this process, and with `cat`): the
// installation's executables and veldrin.ini, every area.ini, course.ini and course.dat, the
// system files, the fonts folder, system.reg and /etc/os-release.
//
//   scripts/build.sh build/bench -DVELDIAG_BENCH=ON -DCMAKE_BUILD_TYPE=Release
//   build/bench/bench/environment_probe_bench
//
// The goal: the probe within 3 times the `cat` of those files.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "courses/marked_text.h"
#include "environment/probe.h"
#include "fileaccess/access_state.h"
#include "fileaccess/installation.h"
#include "platform/posix/posix_env.h"
#include "platform/testing/test_env.h"
#include "platform/testing/test_folder.h"
#include "sample/prefix_sample.h"

namespace {

using namespace veldiag;
namespace fs = std::filesystem;

constexpr size_t kCourses = 20;

struct Machine {
  platform::testing::TestFolder tree;
  fs::path prefix;
  std::vector<fs::path> probedFiles;
  uint64_t probedBytes = 0;
  std::unique_ptr<platform::Env> env;
};

void addFiles(std::vector<fs::path>& files, const fs::path& folder, bool recursive,
              const std::vector<std::string>& names = {}) {
  auto take = [&](const fs::directory_entry& e) {
    if (!e.is_regular_file()) return;
    const std::string name = e.path().filename().string();
    if (names.empty() || std::find(names.begin(), names.end(), name) != names.end()) {
      files.push_back(e.path());
    }
  };
  if (recursive) {
    for (const auto& e : fs::recursive_directory_iterator(folder)) take(e);
  } else {
    for (const auto& e : fs::directory_iterator(folder)) take(e);
  }
}

Machine& machine() {
  static std::unique_ptr<Machine> made;
  if (made) return *made;
  made = std::make_unique<Machine>();
  made->prefix = made->tree.path() / "prefix";
  sample::PrefixSampleOptions options;
  options.prefixFolder = made->prefix;
  options.installation.rows = 200;
  options.installation.courseCount = kCourses;
  options.installation.today = std::chrono::year(2026) / 12 / 1;
  platform::Env& writer = platform::testing::systemEnv();
  options.installation.cipherKey = courses::courseCipherKey(writer.settings());
  auto report = sample::writePrefixSample(writer, options);
  if (!report) {
    std::fprintf(stderr, "sample failed: %s\n", report.status().message().c_str());
    std::abort();
  }
  const fs::path install = made->prefix / "drive_c" / "Quenvale";
  auto& files = made->probedFiles;
  for (const char* name : {"veldrin.exe", "quengame.exe", "veldrin.ini"}) {
    files.push_back(install / name);
  }
  addFiles(files, install / "Databases" / "Quenvale", true,
           {"area.ini", "course.ini", "course.dat"});
  addFiles(files, made->prefix / "drive_c" / "windows" / "system32", false);
  addFiles(files, made->prefix / "drive_c" / "windows" / "Fonts", false);
  files.push_back(made->prefix / "system.reg");
  if (fs::exists("/etc/os-release")) files.push_back("/etc/os-release");
  for (const fs::path& f : files) made->probedBytes += fs::file_size(f);

  // The Env as a run with WINEPREFIX set makes it: drives from the prefix's dosdevices.
  ::setenv("WINEPREFIX", made->prefix.c_str(), 1);
  made->env = platform::makeSystemEnv(platform::loadRunSettings());
  return *made;
}

void setCounters(benchmark::State& state, const Machine& m) {
  state.counters["files"] = double(m.probedFiles.size());
  state.counters["KB"] = double(m.probedBytes) / 1e3;
}

void BM_WholeProbe(benchmark::State& state) {
  Machine& m = machine();
  fileaccess::Installation installation =
      fileaccess::Installation::atAppPath("C:\\Quenvale", *m.env);
  size_t courses = 0, systemFiles = 0;
  for (auto _ : state) {
    fileaccess::AccessState access(installation);
    environment::ProbeFacts facts = environment::probeEnvironment(installation, access);
    courses = facts.courses.size();
    systemFiles = facts.systemFiles.size();
    benchmark::DoNotOptimize(facts);
  }
  setCounters(state, m);
  state.counters["courses"] = double(courses);
  state.counters["system_files"] = double(systemFiles);
}

void BM_ReadProbedFiles(benchmark::State& state) {
  Machine& m = machine();
  std::string buffer(1 << 16, '\0');
  for (auto _ : state) {
    for (const fs::path& f : m.probedFiles) {
      std::ifstream in(f, std::ios::binary);
      while (in.read(buffer.data(), std::streamsize(buffer.size())) || in.gcount() > 0) {
        benchmark::DoNotOptimize(buffer.data());
      }
    }
  }
  setCounters(state, m);
}

// The yardstick as a technician would take it: one `cat` of every file the probe reads.
void BM_CatProbedFiles(benchmark::State& state) {
  Machine& m = machine();
  std::string command = "cat";
  for (const fs::path& f : m.probedFiles) command += " '" + f.string() + "'";
  command += " > /dev/null";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("cat failed");
  }
  setCounters(state, m);
}

BENCHMARK(BM_CatProbedFiles)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadProbedFiles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholeProbe)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
