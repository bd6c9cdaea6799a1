// Speed of the compound index on the product's big shapes: a bulk build of 1,000,000 records of
// the sesresults shape (3 tags) and of the exams shape (8 tags), each next to std::sort of the
// same keys in memory; 1,000,000 random seeks; 1,000,000 inserts into a live tag.
// Run: build/bench/bench/cdx_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "dbf/cdx/cdx_file.h"
#include "dbf/cdx/index_builder.h"
#include "dbf/cdx/key_encoding.h"
#include "dbf/cdx/tag_cursor.h"
#include "platform/testing/test_env.h"
#include "platform/testing/test_folder.h"

using namespace veldiag::dbf::cdx;
using veldiag::platform::testing::systemEnv;

namespace {

// Records per shape, and also the number of seeks and of inserts; every counter here scales with
// it.
constexpr uint32_t kRecords = 1000000;

// Prints a value below range as 7 zero-padded digits, e.g. 12345 gives "0012345"; no range here
// exceeds 10,000,000, so the text stays 7 characters long.
std::string idText(std::mt19937& rng, uint32_t range) {
  char b[16];
  std::snprintf(b, sizeof b, "%07u", uint32_t(rng() % range));
  return b;
}

TagDescription tag(const char* name, const char* expr, uint16_t length,
                   KeyType type = KeyType::kCharacter, int unique = 0) {
  TagDescription t;
  t.name = name;
  t.keyExpression = expr;
  t.keyLength = length;
  t.keyType = type;
  t.uniqueCode = unique;
  return t;
}

// keys[t][r] is the key of record r + 1 in tags[t].
struct Shape {
  std::vector<TagDescription> tags;
  std::vector<std::vector<std::string>> keys;  // per tag, per record
};

const Shape& sesresults() {
  // Generated once, on the first call, from a fixed seed, so every benchmark sees the same keys;
  // that call runs before the timed loop starts.
  static const Shape shape = [] {
    Shape s;
    s.tags = {tag("STUDENT_ID", "student_id", 7), tag("SESQUES_ID", "sesques_id", 7),
              tag("SESQUESSTU", "sesques_id+student_id", 14)};
    s.keys.resize(3);
    std::mt19937 rng(1);
    for (uint32_t r = 0; r < kRecords; ++r) {
      // Each student id repeats about 20 times and each sesques id about 5; the composite key puts
      // sesques first, 7 + 7 = 14 characters.
      std::string student = idText(rng, 50000), sesques = idText(rng, 200000);
      s.keys[0].push_back(student);
      s.keys[1].push_back(sesques);
      s.keys[2].push_back(sesques + student);
    }
    return s;
  }();
  return shape;
}

const Shape& exams() {
  static const Shape shape = [] {
    Shape s;
    s.tags = {tag("EXAM_ID", "exam_id", 7),
              tag("USER_ID", "user_id", 7),
              tag("DATE", "date", 8, KeyType::kDate),
              tag("UNIT_ID", "unit_id", 7),
              tag("USERUNITID", "user_id+unit_id", 14, KeyType::kCharacter, 25),
              tag("PRINT_ID", "print_id", 7),
              tag("NAME", "name", 50),
              tag("NAME_DATE", "name+DTOC(date,1)", 58, KeyType::kCharacter, 25)};
    s.keys.resize(8);
    std::mt19937 rng(2);
    for (uint32_t r = 0; r < kRecords; ++r) {
      // The draw order fixes every later key: reordering these calls, or the print id draw below,
      // changes all keys that follow.
      std::string exam = idText(rng, 10000000), user = idText(rng, 5000), unit = idText(rng, 3000);
      int64_t jd = 2451545 + rng() % 9000;
      Key8 date = encodeDate(jd);
      std::string name = encodeCharacter("Exam " + idText(rng, 400000) + " chapter review", 50);
      char dtos[16];
      // NAME_DATE appends these 8 digits of the day number, not the encoded date, to the name; its
      // length of 58 is NAME's 50 plus these 8.
      std::snprintf(dtos, sizeof dtos, "%08lld", static_cast<long long>(jd));
      s.keys[0].push_back(exam);
      s.keys[1].push_back(user);
      s.keys[2].push_back(std::string(date.begin(), date.end()));
      s.keys[3].push_back(unit);
      s.keys[4].push_back(user + unit);
      s.keys[5].push_back(idText(rng, 100));
      s.keys[6].push_back(name);
      s.keys[7].push_back(name + dtos);
    }
    return s;
  }();
  return shape;
}

std::string scratch(const char* name) {
  // One folder for the whole program; each benchmark uses its own file name in it.
  static const veldiag::platform::testing::TestFolder folder;  // removed when the program ends
  return (folder / name).string();
}

void sortOnly(benchmark::State& state, const Shape& shape) {
  // Building the pairs is paused out of the timing, so only std::sort counts; equal keys then
  // order by record number.
  for (auto _ : state) {
    for (const auto& keys : shape.keys) {
      state.PauseTiming();
      std::vector<std::pair<std::string, uint32_t>> pairs;
      pairs.reserve(keys.size());
      for (uint32_t r = 0; r < keys.size(); ++r) pairs.emplace_back(keys[r], r + 1);
      state.ResumeTiming();
      std::sort(pairs.begin(), pairs.end());
      benchmark::DoNotOptimize(pairs.data());
    }
  }
  state.counters["keys"] = double(shape.keys.size() * kRecords);
}

void build(benchmark::State& state, const Shape& shape, size_t budget) {
  std::string path = scratch("veldiag-bench.cdx");
  for (auto _ : state) {
    // A fresh builder each iteration; the timing covers every add and the write.
    auto builder = IndexBuilder::create(systemEnv(), shape.tags, SortOptions{budget, {}});
    for (uint32_t r = 0; r < kRecords; ++r) {
      for (size_t t = 0; t < shape.tags.size(); ++t) {
        if (!builder->add(t, shape.keys[t][r], r + 1).isOk()) state.SkipWithError("add failed");
      }
    }
    if (!builder->write(path).isOk()) state.SkipWithError("write failed");
  }
  // Taken after the loop, so it is the size of the file written by the last iteration.
  state.counters["file_MB"] = double(std::filesystem::file_size(path)) / 1e6;
  std::filesystem::remove(path);
}

void BM_SesresultsStdSort(benchmark::State& s) { sortOnly(s, sesresults()); }
// 256 << 20 is 268,435,456 bytes and 8 << 20 is 8,388,608; the same keys are built under both
// budgets.
void BM_SesresultsBuild(benchmark::State& s) { build(s, sesresults(), size_t{256} << 20); }
void BM_SesresultsBuildInRuns(benchmark::State& s) { build(s, sesresults(), size_t{8} << 20); }
void BM_ExamsStdSort(benchmark::State& s) { sortOnly(s, exams()); }
void BM_ExamsBuild(benchmark::State& s) { build(s, exams(), size_t{256} << 20); }

void BM_RandomSeeks(benchmark::State& state) {
  const Shape& shape = sesresults();
  std::string path = scratch("veldiag-bench-seek.cdx");
  auto builder = IndexBuilder::create(systemEnv(), {shape.tags[2]});
  // Results are not checked here; a key that failed to go in shows up in the found count after the
  // loop.
  for (uint32_t r = 0; r < kRecords; ++r) (void)builder->add(0, shape.keys[2][r], r + 1);
  (void)builder->write(path);
  auto cdx = CdxFile::open(systemEnv(), path, {OpenMode::kReadOnly});
  std::mt19937 rng(5);
  std::vector<uint32_t> order(kRecords);
  // Random positions with repeats, so some keys are sought several times and some never; each was
  // added, so each seek should find it.
  for (auto& o : order) o = rng() % kRecords;
  size_t found = 0;
  for (auto _ : state) {
    TagCursor cursor(**cdx, 0);
    for (uint32_t r : order) {
      auto result = cursor.seek(shape.keys[2][r]);
      found += result.isOk() && *result == SeekResult::kFound;
    }
  }
  if (found != size_t(kRecords) * size_t(state.iterations()))
    state.SkipWithError("a key was not found");
  // kIsIterationInvariantRate multiplies the value by the iterations and divides by the time,
  // which gives seeks per second.
  state.counters["seeks_per_s"] =
      benchmark::Counter(double(kRecords), benchmark::Counter::kIsIterationInvariantRate);
  std::filesystem::remove(path);
}

void BM_LiveInserts(benchmark::State& state) {
  const Shape& shape = sesresults();
  std::string path = scratch("veldiag-bench-insert.cdx");
  for (auto _ : state) {
    // Each iteration creates the file anew, so the tag grows from zero; creation is inside the
    // timing.
    auto cdx = CdxFile::create(systemEnv(), path, {shape.tags[2]});
    for (uint32_t r = 0; r < kRecords; ++r) {
      if (!(*cdx)->insert(0, shape.keys[2][r], r + 1).isOk()) state.SkipWithError("insert failed");
    }
    state.PauseTiming();
    // The check is paused out of the timing; an empty list from verifyTag counts as a sound tag.
    if (!(*cdx)->verifyTag(0, VerifyExpectations{kRecords, kRecords}).empty()) {
      state.SkipWithError("tag does not verify");
    }
    state.ResumeTiming();
  }
  state.counters["inserts_per_s"] =
      benchmark::Counter(double(kRecords), benchmark::Counter::kIsIterationInvariantRate);
  std::filesystem::remove(path);
}

}  // namespace

BENCHMARK(BM_SesresultsStdSort)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SesresultsBuild)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SesresultsBuildInRuns)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ExamsStdSort)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ExamsBuild)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RandomSeeks)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LiveInserts)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
