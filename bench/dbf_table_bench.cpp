// Speed of the table engine on tables of the product's shapes:
//   sesresults (student_id C7, answer C1, sesques_id C7, time N20), 1,000,000 records:
//     append of every record, full scan reading every field, 100,000 random go() calls;
//   quests (21 fields, six memo fields), 100,000 records: memo write and memo read.
// The tables are generated into a temporary folder (or VELDIAG_BENCH_DIR, kept afterwards so
// that `cat FILE > /dev/null` can be timed on the same bytes). BM_ReadFileLikeCat reads the
// scanned file with plain 128 KiB read() calls as the yardstick for the scan's bytes per second.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "dbf/engine.h"
#include "dbf/testing/test_tables.h"
#include "platform/testing/test_env.h"
#include "platform/testing/test_folder.h"

namespace {

using namespace veldiag::dbf;

// Record counts of the two tables; the scan, go and memo benchmarks check against them or scale by
// them.
constexpr uint32_t kSesresultsRecords = 1000000;
constexpr uint32_t kQuestsRecords = 100000;

using testing::fieldOf;
using veldiag::platform::testing::systemEnv;

// Resolved once: VELDIAG_BENCH_DIR is created and kept, so a later run finds its tables there;
// otherwise a temporary folder is used, made only when the variable is unset.
const std::filesystem::path& benchFolder() {
  static const std::filesystem::path folder = [] {
    if (const char* dir = std::getenv("VELDIAG_BENCH_DIR")) {
      std::filesystem::create_directories(dir);
      return std::filesystem::path(dir);
    }
    static const veldiag::platform::testing::TestFolder temporary;  // removed at the end
    return temporary.path();
  }();
  return folder;
}

// The code addresses these fields as field(1) to field(4), in this order, so reordering them
// changes what each benchmark writes and reads.
TableLayout sesresultsLayout() {
  TableLayout layout;
  layout.fields = {fieldOf("STUDENT_ID", 'C', 7), fieldOf("ANSWER", 'C', 1),
                   fieldOf("SESQUES_ID", 'C', 7), fieldOf("TIME", 'N', 20)};
  return layout;
}

// The six memo fields sit at field numbers 7 and 10 to 14, the positions the memoFields arrays
// below name.
TableLayout questsLayout() {
  TableLayout layout;
  const char* memo[] = {"QUESTION", "ANSWER1", "ANSWER2", "ANSWER3", "ANSWER4", "ANSWER5"};
  layout.fields = {
      fieldOf("QUEST_ID", 'C', 7),   fieldOf("SUBTOPICID", 'C', 7), fieldOf("DIFFICULTY", 'N', 1),
      fieldOf("USER_ID", 'C', 7),    fieldOf("DESCRIPTID", 'C', 7), fieldOf("TABLE_ID", 'C', 7),
      fieldOf(memo[0], 'M', 10),     fieldOf("EXAM_ID", 'C', 7),    fieldOf("ESSAY", 'N', 1),
      fieldOf(memo[1], 'M', 10),     fieldOf(memo[2], 'M', 10),     fieldOf(memo[3], 'M', 10),
      fieldOf(memo[4], 'M', 10),     fieldOf(memo[5], 'M', 10),     fieldOf("ANSWER1PCT", 'C', 7),
      fieldOf("ANSWER2PCT", 'C', 7), fieldOf("ANSWER3PCT", 'C', 7), fieldOf("ANSWER4PCT", 'C', 7),
      fieldOf("ANSWER5PCT", 'C', 7), fieldOf("CORRECTANS", 'N', 1), fieldOf("BLOCKVIEW", 'N', 1)};
  return layout;
}

// Left-pads with zeros to 7 digits, e.g. 42 gives "0000042"; a number of more than 7 digits is
// returned whole.
std::string id7(uint32_t n) {
  std::string s = std::to_string(n);
  return std::string(s.size() < 7 ? 7 - s.size() : 0, '0') + s;
}

// Appends count sesresults records; returns false on any failure.
bool fillSesresults(Table& t, uint32_t count) {
  // For i = 10 the record is "0000010", "C", "0000001", 30: student ids cycle through 5,000
  // values, answers alternate, and seven consecutive records share a sesques id; i * 3 stays at
  // most 3,000,000, within int32_t.
  for (uint32_t i = 1; i <= count; ++i) {
    if (t.appendStart(false) != kOk) return false;
    t.blank();
    t.field(1)->assignText(id7(i % 5000));
    t.field(2)->assignText(i % 2 ? "A" : "C");
    t.field(3)->assignText(id7(i / 7));
    t.field(4)->assignLong(int32_t(i * 3));
    if (t.append() != kOk) return false;
  }
  return true;
}

// Built once per process and only if the file is missing, so a table kept under VELDIAG_BENCH_DIR
// is reused as it is; any failure to create, fill or close aborts the program.
const std::filesystem::path& sesresultsTable() {
  static const std::filesystem::path path = [] {
    auto p = benchFolder() / "sesresults.dbf";
    if (!std::filesystem::exists(p)) {
      Engine engine(systemEnv());
      engine.setAccessMode(AccessMode::kExclusive);
      auto t = engine.create(p, sesresultsLayout());
      if (!t.isOk() || !fillSesresults(**t, kSesresultsRecords) || (*t)->close() != kOk) {
        std::abort();
      }
    }
    return p;
  }();
  return path;
}

// Argument 1 opens the table exclusive and 0 shared; creation is paused out of the timing, while
// every append and the close are timed.
void BM_AppendSesresults(benchmark::State& state) {
  bool exclusive = state.range(0) != 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto p = benchFolder() / "append.dbf";
    std::filesystem::remove(p);
    Engine engine(systemEnv());
    engine.setAccessMode(exclusive ? AccessMode::kExclusive : AccessMode::kShared);
    auto t = engine.create(p, sesresultsLayout());
    if (!t.isOk()) state.SkipWithError("create failed");
    state.ResumeTiming();
    if (!fillSesresults(**t, kSesresultsRecords)) state.SkipWithError("append failed");
    if ((*t)->close() != kOk) state.SkipWithError("close failed");
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kSesresultsRecords);
  state.SetLabel(exclusive ? "exclusive" : "shared (locks per append)");
}
BENCHMARK(BM_AppendSesresults)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(1);

// range(0) = 1: the numeric field is converted (asLong); 0: every field is read as raw bytes.
void BM_ScanSesresults(benchmark::State& state) {
  const auto& p = sesresultsTable();
  bool convert = state.range(0) != 0;
  // The whole file size per iteration, the same figure BM_ReadFileLikeCat reports, so their bytes
  // per second compare directly.
  uint64_t bytes = std::filesystem::file_size(p);
  int64_t sum = 0;
  for (auto _ : state) {
    // A new engine and open per iteration, so opening the table is inside the timing.
    Engine engine(systemEnv());
    engine.setOptimize(true);
    auto t = engine.open(p);
    if (!t) state.SkipWithError("open failed");
    // The loop reads through these pointers after each skip() without fetching the fields again.
    Field* f[4] = {t->field(1), t->field(2), t->field(3), t->field(4)};
    uint32_t n = 0;
    for (int rc = t->top(); rc == kOk; rc = t->skip()) {
      // Byte 6 is the last of a 7-wide field and byte 19 the last of TIME; summing the bytes keeps
      // the reads from being optimized away.
      sum += f[0]->raw()[6] + f[1]->raw()[0] + f[2]->raw()[6];
      sum += convert ? f[3]->asLong() : f[3]->raw()[19];
      ++n;
    }
    // Also catches a table kept from an earlier run that holds another record count.
    if (n != kSesresultsRecords) state.SkipWithError("wrong record count");
  }
  benchmark::DoNotOptimize(sum);
  state.SetBytesProcessed(int64_t(state.iterations() * bytes));
  state.SetItemsProcessed(int64_t(state.iterations()) * kSesresultsRecords);
  state.SetLabel(convert ? "raw fields + asLong" : "raw fields");
}
BENCHMARK(BM_ScanSesresults)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ReadFileLikeCat(benchmark::State& state) {
  const auto& p = sesresultsTable();
  uint64_t bytes = std::filesystem::file_size(p);
  // 128 * 1024 = 131,072 bytes per read() call, repeated until read() returns 0 at the end of the
  // file.
  std::string buffer(128 * 1024, '\0');
  for (auto _ : state) {
    int fd = ::open(p.c_str(), O_RDONLY);
    ssize_t n;
    while ((n = ::read(fd, buffer.data(), buffer.size())) > 0) benchmark::DoNotOptimize(buffer);
    ::close(fd);
  }
  state.SetBytesProcessed(int64_t(state.iterations() * bytes));
}
BENCHMARK(BM_ReadFileLikeCat)->Unit(benchmark::kMillisecond);

void BM_RandomGoSesresults(benchmark::State& state) {
  const auto& p = sesresultsTable();
  Engine engine(systemEnv());
  engine.setOptimize(true);
  auto t = engine.open(p);
  std::mt19937 rng(42);
  // Record numbers from 1 to 1,000,000 inclusive; the generator carries on across iterations, so
  // each iteration visits new positions.
  std::uniform_int_distribution<uint32_t> pick(1, kSesresultsRecords);
  int64_t sum = 0;
  for (auto _ : state) {
    for (int i = 0; i < 100000; ++i) {
      if (t->go(pick(rng)) != kOk) state.SkipWithError("go failed");
      sum += t->field(4)->asLong();
    }
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(int64_t(state.iterations()) * 100000);
}
BENCHMARK(BM_RandomGoSesresults)->Unit(benchmark::kMillisecond);

// The text is the prefix plus 40 to 239 'q's: for i = 1, which = 0 that is "Question 1 text 0" (17
// characters) and 47 'q's, 64 characters in all.
std::string memoText(uint32_t i, int which) {
  return "Question " + std::to_string(i) + " text " + std::to_string(which) +
         std::string(40 + (i * 7 + uint32_t(which)) % 200, 'q');
}

// Only QUEST_ID and the six memos are set, and every other field stays as blank() left it; like
// sesresults.dbf, an existing file is reused.
const std::filesystem::path& questsTable() {
  static const std::filesystem::path path = [] {
    auto p = benchFolder() / "quests.dbf";
    if (!std::filesystem::exists(p)) {
      Engine engine(systemEnv());
      engine.setAccessMode(AccessMode::kExclusive);
      auto t = engine.create(p, questsLayout());
      if (!t.isOk()) std::abort();
      Table& table = **t;
      const int memoFields[] = {7, 10, 11, 12, 13, 14};
      for (uint32_t i = 1; i <= kQuestsRecords; ++i) {
        table.appendStart(false);
        table.blank();
        table.field(1)->assignText(id7(i));
        for (int k = 0; k < 6; ++k) table.field(memoFields[k])->memoAssign(memoText(i, k));
        if (table.append() != kOk) std::abort();
      }
      if (table.close() != kOk) std::abort();
    }
    return p;
  }();
  return path;
}

// Creation, every append and the close are timed; only removing the table and its .fpt file
// between iterations is paused.
void BM_MemoWriteQuests(benchmark::State& state) {
  for (auto _ : state) {
    Engine engine(systemEnv());
    engine.setAccessMode(AccessMode::kExclusive);
    auto t = engine.create(benchFolder() / "quests_w.dbf", questsLayout());
    if (!t.isOk()) {
      state.SkipWithError("create failed");
      break;
    }
    Table& table = **t;
    const int memoFields[] = {7, 10, 11, 12, 13, 14};
    for (uint32_t i = 1; i <= kQuestsRecords; ++i) {
      table.appendStart(false);
      table.blank();
      table.field(1)->assignText(id7(i));
      for (int k = 0; k < 6; ++k) table.field(memoFields[k])->memoAssign(memoText(i, k));
      if (table.append() != kOk) state.SkipWithError("append failed");
    }
    table.close();
    state.PauseTiming();
    std::filesystem::remove(benchFolder() / "quests_w.dbf");
    std::filesystem::remove(benchFolder() / "quests_w.fpt");
    state.ResumeTiming();
  }
  // 600,000 memos per iteration: 100,000 records times 6 fields.
  state.SetItemsProcessed(int64_t(state.iterations()) * kQuestsRecords * 6);
  state.SetLabel("memos written");
}
BENCHMARK(BM_MemoWriteQuests)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_MemoReadQuests(benchmark::State& state) {
  const auto& p = questsTable();
  uint64_t bytes = 0;
  for (auto _ : state) {
    Engine engine(systemEnv());
    engine.setOptimize(true);
    auto t = engine.open(p);
    if (!t) {
      state.SkipWithError("open failed");
      break;
    }
    const int memoFields[] = {7, 10, 11, 12, 13, 14};
    // One string is reused for every memoRead call.
    std::string text;
    for (int rc = t->top(); rc == kOk; rc = t->skip()) {
      for (int k : memoFields) {
        if (t->field(k)->memoRead(&text) != kOk) state.SkipWithError("memo read failed");
        // Counts the memo text actually returned, so bytes per second measures memo payload rather
        // than file size.
        bytes += text.size();
      }
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kQuestsRecords * 6);
  state.SetBytesProcessed(int64_t(bytes));
  state.SetLabel("memos read");
}
BENCHMARK(BM_MemoReadQuests)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
