// The whole-table check (`table verify`) next to the reindex of the same table: a table of the
// product's sesresults shape (3 tags), its index built once, then the reindex, verify with its
// default budget, and verify with other budgets (8, 32, 256 MB; beyond the budget the pairs go
// through sorted runs on disk).
// Records: VELDIAG_BENCH_RECORDS (default 1,000,000). The table is made under
// VELDIAG_BENCH_DIR when set (and kept there for runs of the command line on it), else in a
// scratch folder removed at the end.
// Run: build/bench/bench/dbf_verify_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "dbf/engine.h"
#include "dbf/production_index.h"
#include "dbf/table_verify.h"
#include "platform/testing/test_env.h"
#include "platform/testing/test_folder.h"
#include "product_rows.h"
#include "sample/table_blueprint.h"
#include "schema/schema.h"

using namespace veldiag;
using namespace veldiag::dbf;
using veldiag::bench::fillRow;
using veldiag::bench::recordCount;
using veldiag::platform::testing::systemEnv;

namespace {

std::filesystem::path folder() {
  if (const char* d = std::getenv("VELDIAG_BENCH_DIR")) return d;
  static const veldiag::platform::testing::TestFolder temporary(
      veldiag::platform::testing::TestFolder::Backing::kMemory);  // removed at the end
  return temporary.path();
}

TableLayout sesresultsLayout() {
  auto blueprint = sample::tableBlueprintFor(schema::GetTableDefinition("sesresults"));
  return blueprint ? blueprint->layout : TableLayout{};
}

// The table with n records and a sound index, made once per process (or found from an earlier
// run under VELDIAG_BENCH_DIR).
const std::filesystem::path& table() {
  static std::filesystem::path path = [] {
    std::filesystem::create_directories(folder());
    auto p = folder() / "sesresults.dbf";
    Engine engine(systemEnv());
    engine.setAccessMode(AccessMode::kExclusive);
    if (std::filesystem::exists(p)) {
      auto t = engine.open(p);
      if (t && t->recCount() == recordCount()) return p;
    }
    std::filesystem::remove(p);
    std::filesystem::remove(ProductionIndex::pathFor(systemEnv(), p));
    std::filesystem::remove(memoPathFor(systemEnv(), p));
    auto created = engine.create(p, sesresultsLayout());
    if (!created) return std::filesystem::path();
    Table& t = **created;
    std::mt19937 rng(3);
    for (uint32_t i = 0; i < recordCount(); ++i) {
      (void)t.appendStart(false);
      t.blank();
      fillRow(t, rng);
      (void)t.append();
    }
    (void)t.reindex();
    (void)t.close();
    return p;
  }();
  return path;
}

void verify(benchmark::State& state, size_t budget, unsigned workers) {
  Engine engine(systemEnv());
  engine.setAccessMode(AccessMode::kReadOnly);  // as `veldiag table verify` opens it
  engine.setOptimize(true);
  engine.setIndexWorkers(workers);
  auto t = engine.open(table());
  if (!t) {
    state.SkipWithError("table did not open");
    return;
  }
  VerifyOptions options;
  options.memoryBudget = budget;
  for (auto _ : state) {
    TableVerdict v = verifyTable(*t, options);
    if (!v.isSound()) state.SkipWithError("the table is not sound");
  }
  state.counters["records"] = double(recordCount());
  state.counters["tags"] = double(t->tags().size());
}

// The argument is the number of threads the tags are checked on (Engine::setIndexWorkers).
void BM_SesresultsVerify(benchmark::State& s) {
  verify(s, VerifyOptions{}.memoryBudget, unsigned(s.range(0)));
}
// A budget in MB (shared by the tags in flight), on one thread: beyond it the pairs go through
// sorted runs.
void BM_SesresultsVerifyBudget(benchmark::State& s) { verify(s, size_t(s.range(0)) << 20, 1); }

// The argument is the number of threads the tags are built on.
void BM_SesresultsReindex(benchmark::State& state) {
  Engine engine(systemEnv());
  engine.setAccessMode(AccessMode::kExclusive);  // as `veldiag table reindex` opens it
  engine.setIndexWorkers(unsigned(state.range(0)));
  auto t = engine.open(table());
  if (!t) {
    state.SkipWithError("table did not open");
    return;
  }
  for (auto _ : state) {
    if (t->reindex() != kOk) state.SkipWithError("reindex failed");
  }
  state.counters["records"] = double(recordCount());
  state.counters["tags"] = double(t->tags().size());
}

BENCHMARK(BM_SesresultsReindex)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime()
    ->Arg(1)
    ->Arg(2);
BENCHMARK(BM_SesresultsVerify)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime()
    ->Arg(1)
    ->Arg(2);
BENCHMARK(BM_SesresultsVerifyBudget)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->Arg(8)
    ->Arg(32)
    ->Arg(256);

}  // namespace
BENCHMARK_MAIN();
