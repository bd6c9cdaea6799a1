// The production index through the table engine, on tables of the product's sesresults shape
// (3 tags) and exams shape (8 tags): reindex of the whole table next to std::sort of the same
// keys in memory, random seeks through a tag, and appends with every tag kept up to date.
// Records per table: VELDIAG_BENCH_RECORDS (default 1,000,000).
// The reindex runs once on one thread and once on two (/1, /2): the tags of a table are built
// side by side. Its time is wall-clock time (UseRealTime): CPU time of the calling thread alone
// would leave out the other workers.
// Run: build/bench/bench/dbf_index_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "dbf/cdx/cdx_file.h"
#include "dbf/engine.h"
#include "dbf/testing/test_tables.h"
#include "platform/testing/test_env.h"
#include "platform/testing/test_folder.h"
#include "product_rows.h"
#include "schema/schema.h"

using namespace veldiag;
using namespace veldiag::dbf;
using veldiag::bench::fillRow;
using veldiag::bench::recordCount;
using veldiag::platform::testing::systemEnv;

namespace {

std::filesystem::path scratch(const std::string& name) {
  static const veldiag::platform::testing::TestFolder folder(
      veldiag::platform::testing::TestFolder::Backing::kMemory);  // removed at the end
  return folder / name;
}

TableLayout layoutOf(const char* tableName, bool withTags) {
  schema::TableDefinition def = schema::GetTableDefinition(tableName);
  TableLayout layout;
  for (const auto& f : def.Fields) {
    layout.fields.push_back(testing::fieldOf(f.Name, f.Type, f.Width, f.Decimals));
    if (f.Type == 'M' && f.Width == 4) layout.format = TableLayout::Format::kVisualFoxPro;
  }
  if (withTags) {
    for (const auto& t : def.Tags) {
      layout.tags.push_back({t.Name, t.Expression, t.Filter, t.Unique, t.Descending != 0});
    }
  }
  return layout;
}

// A table of the shape with n records and an empty production index (filled by reindex).
std::filesystem::path makeTable(const char* shape, uint32_t n) {
  auto path = scratch(std::string(shape) + ".dbf");
  std::filesystem::remove(path);
  std::filesystem::remove(ProductionIndex::pathFor(systemEnv(), path));
  std::filesystem::remove(memoPathFor(systemEnv(), path));
  Engine engine(systemEnv());
  engine.setAccessMode(AccessMode::kExclusive);
  {
    auto created = engine.create(path, layoutOf(shape, true));
    if (!created) return {};
  }
  // Fill with the index set aside, then put the empty index back for the reindex to fill.
  auto indexPath = ProductionIndex::pathFor(systemEnv(), path);
  std::filesystem::rename(indexPath, scratch("empty.cdx"));
  engine.setAutoOpen(false);
  auto t = engine.open(path);
  std::mt19937 rng(3);
  for (uint32_t i = 0; i < n; ++i) {
    (void)t->appendStart(false);
    t->blank();
    fillRow(*t, rng);
    (void)t->append();
  }
  (void)t->close();
  std::filesystem::rename(scratch("empty.cdx"), indexPath);
  return path;
}

// The argument is the number of threads the tags are built on (Engine::setIndexWorkers).
void reindex(benchmark::State& state, const char* shape) {
  auto path = makeTable(shape, recordCount());
  Engine engine(systemEnv());
  engine.setAccessMode(AccessMode::kExclusive);
  engine.setIndexWorkers(unsigned(state.range(0)));
  auto t = engine.open(path);
  if (!t) {
    state.SkipWithError("table did not open");
    return;
  }
  for (auto _ : state) {
    if (t->reindex() != kOk) state.SkipWithError("reindex failed");
  }
  state.counters["records"] = double(recordCount());
  state.counters["tags"] = double(t->tags().size());
  state.counters["threads"] = double(engine.indexWorkers());
}

// std::sort of the very keys the reindex sorts, already in memory, one vector per tag.
void sortKeys(benchmark::State& state, const char* shape) {
  auto path = makeTable(shape, recordCount());
  Engine engine(systemEnv());
  engine.setAccessMode(AccessMode::kExclusive);
  engine.setOptimize(true);
  auto t = engine.open(path);
  if (!t) {
    state.SkipWithError("table did not open");
    return;
  }
  std::vector<Tag*> tags = t->tags();
  std::vector<std::vector<std::pair<std::string, uint32_t>>> keys(tags.size());
  for (int rc = t->top(); rc == kOk; rc = t->skip()) {
    for (size_t i = 0; i < tags.size(); ++i) {
      if (tags[i]->admits(t->recordView())) {
        keys[i].emplace_back(tags[i]->keyOf(t->recordView()), t->recNo());
      }
    }
  }
  for (auto _ : state) {
    state.PauseTiming();
    auto copy = keys;
    state.ResumeTiming();
    for (auto& k : copy) std::sort(k.begin(), k.end());
    benchmark::DoNotOptimize(copy);
  }
}

void BM_SesresultsReindex(benchmark::State& s) { reindex(s, "sesresults"); }
void BM_SesresultsStdSort(benchmark::State& s) { sortKeys(s, "sesresults"); }
void BM_ExamsReindex(benchmark::State& s) { reindex(s, "exams"); }
void BM_ExamsStdSort(benchmark::State& s) { sortKeys(s, "exams"); }

void BM_RandomSeeks(benchmark::State& state) {
  auto path = makeTable("sesresults", recordCount());
  Engine engine(systemEnv());
  engine.setAccessMode(AccessMode::kExclusive);
  auto t = engine.open(path);
  if (!t || t->reindex() != kOk) {
    state.SkipWithError("table did not open");
    return;
  }
  std::mt19937 rng(5);
  std::vector<std::string> wanted(recordCount());
  char b[16];
  for (auto& w : wanted) {
    std::snprintf(b, sizeof b, "%07u", uint32_t(rng() % 200000));
    w = b;
  }
  (void)t->tagSelect(t->tag("sesques_id"));
  size_t found = 0;
  for (auto _ : state) {
    for (const auto& w : wanted) found += t->seek(w) == kOk;
  }
  state.counters["seeks"] = double(wanted.size());
  state.counters["found"] = double(found);
}

void appends(benchmark::State& state, const char* shape) {
  for (auto _ : state) {
    state.PauseTiming();
    auto path = scratch(std::string(shape) + "-append.dbf");
    std::filesystem::remove(path);
    std::filesystem::remove(ProductionIndex::pathFor(systemEnv(), path));
    std::filesystem::remove(memoPathFor(systemEnv(), path));
    Engine engine(systemEnv());
    engine.setAccessMode(AccessMode::kExclusive);
    auto created = engine.create(path, layoutOf(shape, true));
    if (!created) {
      state.SkipWithError("create failed");
      return;
    }
    Table& t = **created;
    std::mt19937 rng(9);
    state.ResumeTiming();
    for (uint32_t i = 0; i < recordCount(); ++i) {
      (void)t.appendStart(false);
      t.blank();
      fillRow(t, rng);
      if (t.append() != kOk) state.SkipWithError("append failed");
    }
    (void)t.close();
  }
  state.counters["records"] = double(recordCount());
}

void BM_SesresultsAppendsWithTags(benchmark::State& s) { appends(s, "sesresults"); }

BENCHMARK(BM_SesresultsStdSort)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SesresultsReindex)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Arg(1)
    ->Arg(2)
    ->UseRealTime();
BENCHMARK(BM_ExamsStdSort)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ExamsReindex)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->Arg(1)
    ->Arg(2)
    ->UseRealTime();
BENCHMARK(BM_RandomSeeks)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SesresultsAppendsWithTags)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  std::error_code ec;
  std::filesystem::remove_all(scratch("x").parent_path(), ec);
  return 0;
}
