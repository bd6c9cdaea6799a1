// The whole database check of an installation of 20 courses against reading every table file
// once (warm), at 1x, 10x and 100x the rows (10,000 to 1,000,000 records in all), so both the
// ratio to a plain read and the growth with the rows show. Repair is off, as in a first run.
//
//   scripts/build.sh build/bench -DVELDIAG_BENCH=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
//   build/bench/bench/diagnosis_check_bench
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "diagnosis/current_table.h"
#include "diagnosis/diagnose_folder.h"
#include "diagnosis/table_checks.h"
#include "fileaccess/access_state.h"
#include "platform/host.h"
#include "platform/test_folder.h"
#include "schema/schema.h"
#include "tablestore/engine_session.h"
#include "tablestore/table_open.h"

namespace {

using namespace veldiag;

constexpr int kCourses = 20;

class NoWindow : public diagnosis::DiagnosisWindow {
 public:
  void NotifyProgress(int16_t) override {}
  bool DiagnoseCancelled() override { return false; }
};

struct Installation {
  platform::TestFolder tree;
  std::unique_ptr<platform::ScopedHostForTesting> host;
  std::filesystem::path databases;
};

// One installation per size, kept for the whole program so the runs see warm files.
Installation& installation(int64_t records) {
  static std::map<int64_t, std::unique_ptr<Installation>> made;
  auto& slot = made[records];
  if (slot) return *slot;
  slot = std::make_unique<Installation>();
  slot->databases = slot->tree.path() / "c" / "Quenvale" / "Databases" / "Quenvale";
  schema::InitSchema();
  schema::TableDefinition exams = schema::GetTableDefinition("exams");
  dbf::TableLayout layout;
  for (const schema::FieldDefinition& f : exams.Fields) {
    dbf::FieldInfo info;
    for (char ch : f.Name) info.name.push_back(char(std::toupper(static_cast<unsigned char>(ch))));
    info.type = f.Type;
    info.length = f.Width;
    info.decimals = f.Decimals;
    layout.fields.push_back(info);
  }
  for (int c = 0; c < kCourses; ++c) {
    std::filesystem::path folder = slot->databases / ("COURSE" + std::to_string(c));
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "course.ini") << "[Course]\n";
    dbf::Engine engine;
    engine.setAccessMode(dbf::AccessMode::kExclusive);
    auto table = std::move(engine.create(folder / "exams.dbf", layout)).value();
    for (int64_t r = 0; r < records / kCourses; ++r) {
      table->appendStart(false);
      table->blank();
      std::string id = std::to_string(1000000 + r);
      table->field("EXAM_ID")->assignText(id);
      table->field("USER_ID")->assignText("0000001");
      table->append();
    }
    table->close();
  }
  return *slot;
}

void useInstallation(Installation& inst) {
  platform::HostConfig config;
  config.drives['C'] = inst.tree.path() / "c";
  config.currentFolder = inst.tree.path() / "c";
  inst.host.reset();
  inst.host = std::make_unique<platform::ScopedHostForTesting>(config);
  fileaccess::setAppPath("C:\\Quenvale");
  tablestore::InitEngine();
}

void BM_WholeCheck(benchmark::State& state) {
  Installation& inst = installation(state.range(0));
  useInstallation(inst);
  NoWindow window;
  for (auto _ : state) {
    auto problems = diagnosis::DiagnoseFolder("C:\\Quenvale\\Databases\\Quenvale", window, false);
    benchmark::DoNotOptimize(problems);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_ReadEveryTableFile(benchmark::State& state) {
  Installation& inst = installation(state.range(0));
  std::string buffer(1 << 20, '\0');
  for (auto _ : state) {
    for (const auto& e : std::filesystem::recursive_directory_iterator(inst.databases)) {
      std::string ext = e.path().extension().string();
      if (ext != ".dbf" && ext != ".cdx" && ext != ".fpt") continue;
      std::ifstream in(e.path(), std::ios::binary);
      while (in.read(buffer.data(), std::streamsize(buffer.size())) || in.gcount() > 0) {
        benchmark::DoNotOptimize(buffer.data());
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The row scan of the blank-row check over every course table (what the whole check adds once
// the tables carry their index tags and pass the structure check).
void BM_BlankRowScan(benchmark::State& state) {
  Installation& inst = installation(state.range(0));
  useInstallation(inst);
  schema::TableDefinition exams = schema::GetTableDefinition("exams");
  diagnosis::TV_BlankRows check;
  for (auto _ : state) {
    for (int c = 0; c < kCourses; ++c) {
      std::string path =
          "C:\\Quenvale\\Databases\\Quenvale\\COURSE" + std::to_string(c) + "\\exams.dbf";
      tablestore::TableHandle table = tablestore::OpenTable(path);
      diagnosis::setCurrentTable(exams, table, path);
      benchmark::DoNotOptimize(check.ValidateCurrentTable());
      tablestore::CloseTable(diagnosis::currentTableSlot());
    }
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_BlankRowScan)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadEveryTableFile)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholeCheck)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
