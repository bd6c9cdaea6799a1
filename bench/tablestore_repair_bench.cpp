// The repair of a damaged table against a plain copy (cp) of the same files. Two shapes: a
// results table of 1,000,000 narrow records, and a questions table of 100,000 records with memo
// texts. The damage is a wrong record count, which the engine refuses, so each repair runs every
// step: salvage, backup, rebuild, reindex. The goal is a repair within three times the copy's
// time. Each shape runs twice: without an index, and with the production index carrying the
// tags the product defines for the table, which the repair rebuilds from every record.
//
//   scripts/build.sh build/bench -DVELDIAG_BENCH=ON -DCMAKE_BUILD_TYPE=Release
//   build/bench/bench/tablestore_repair_bench
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/bytes.h"
#include "dbf/engine.h"
#include "dbf/testing/test_tables.h"
#include "fileaccess/installation.h"
#include "platform/posix/posix_env.h"
#include "platform/testing/test_env.h"
#include "platform/testing/test_folder.h"
#include "sample/table_blueprint.h"
#include "schema/schema.h"
#include "tablestore/table_open.h"
#include "tablestore/table_repair.h"

namespace {

using namespace veldiag;

using dbf::testing::fieldOf;
using platform::testing::readBytes;
using platform::testing::writeBytes;

dbf::TableLayout sesresultsLayout() {
  dbf::TableLayout l;
  l.fields = {fieldOf("STUDENT_ID", 'C', 7), fieldOf("ANSWER", 'C', 1),
              fieldOf("SESQUES_ID", 'C', 7), fieldOf("TIME", 'N', 20)};
  return l;
}

dbf::TableLayout questsLayout() {
  dbf::TableLayout l;
  l.fields = {
      fieldOf("QUEST_ID", 'C', 7),   fieldOf("SUBTOPICID", 'C', 7), fieldOf("DIFFICULTY", 'N', 1),
      fieldOf("USER_ID", 'C', 7),    fieldOf("DESCRIPTID", 'C', 7), fieldOf("TABLE_ID", 'C', 7),
      fieldOf("QUESTION", 'M', 0),   fieldOf("EXAM_ID", 'C', 7),    fieldOf("ESSAY", 'N', 1),
      fieldOf("ANSWER1", 'M', 0),    fieldOf("ANSWER2", 'M', 0),    fieldOf("ANSWER3", 'M', 0),
      fieldOf("ANSWER4", 'M', 0),    fieldOf("ANSWER5", 'M', 0),    fieldOf("ANSWER1PCT", 'C', 7),
      fieldOf("ANSWER2PCT", 'C', 7), fieldOf("ANSWER3PCT", 'C', 7), fieldOf("ANSWER4PCT", 'C', 7),
      fieldOf("ANSWER5PCT", 'C', 7)};
  return l;
}

// The layout with the table's tags as the product defines them.
dbf::TableLayout withTags(dbf::TableLayout layout, const char* table) {
  for (const auto& t : schema::GetTableDefinition(table).Tags) {
    layout.tags.push_back(sample::tagLayoutFor(t));
  }
  return layout;
}

// An installation with the template and a damaged table of `records` records written as bytes.
class Installation {
 public:
  Installation(const char* name, const dbf::TableLayout& layout, int records, bool memos)
      : m_name(name) {
    // The constructor builds the tree under drive C, creates the blank template and an empty table
    // through the engine, then assembles the damaged bytes in memory; putDamaged later writes them
    // back for each iteration.
    m_tree.folder("c/Quenvale/Databases/Quenvale");
    m_tree.folder("c/Quenvale/Databases/Blank");
    platform::HostConfig config;
    // Drive C maps onto the test folder's "c", so windowsPath resolves to the table in dir().
    config.drives['C'] = m_tree.path() / "c";
    config.tempFolder = m_tree.path() / "c";
    m_env = platform::testing::mappedEnv(config);
    dbf::Engine engine(*m_env);
    // The template goes in the sibling Blank folder, reached from dir() through "..", under the
    // same table name.
    auto blank = engine.create(dir() / "../Blank" / (m_name + ".dbf"), layout);
    if (blank.isOk()) (void)(*blank)->close();
    auto made = engine.create(dir() / (m_name + ".dbf"), layout);
    if (made.isOk()) (void)(*made)->close();
    // The header is taken from the table the engine just created, so field descriptors and header
    // length match the layout exactly.
    std::string header = readBytes(dir() / (m_name + ".dbf"));
    if (!header.empty() && uint8_t(header.back()) == 0x1A) header.pop_back();
    std::vector<dbf::FieldInfo> fields = layout.fields;
    std::string memo = readBytes(dir() / (m_name + ".fpt"));
    uint32_t nextBlock = memo.empty() ? 8 : 8;
    int width = 1;
    for (auto& f : fields) {
      // Fields created with length 0 (the memo fields here) are given 10 characters, the width of
      // a memo block number in the record.
      if (f.length == 0) f.length = 10;
      // The width starts at 1 for the deletion flag and is used only to reserve the data buffer.
      width += f.length;
    }
    std::string data;
    data.reserve(size_t(records) * size_t(width) + 1);
    std::string record;
    for (int r = 0; r < records; ++r) {
      record.clear();
      // A space in the flag position marks the record as not deleted.
      record.push_back(' ');
      for (const auto& f : fields) {
        std::string value;
        if (f.type == 'M') {
          if (memos && (f.name == "QUESTION" || f.name == "ANSWER1" || f.name == "ANSWER2")) {
            std::string text =
                "Question text number " + std::to_string(r) + " with a few more words to read.";
            std::string block(8, '\0');
            // Each memo block starts with an 8-byte big-endian header: type 1, then the text
            // length.
            writeBE32(reinterpret_cast<uint8_t*>(block.data()), 1);
            writeBE32(reinterpret_cast<uint8_t*>(block.data()) + 4, uint32_t(text.size()));
            block += text;
            // Padding to 64 bytes gives the block count: record 0 has a 53-character text, 61
            // bytes in all, so one block; record 1000 has exactly 64 bytes, so one block; record
            // 10000 has 65 bytes, so two blocks.
            block.resize((block.size() + 63) / 64 * 64, '\0');
            memo += block;
            std::string number = std::to_string(nextBlock);
            // The record stores the starting block number right-aligned in the 10 characters.
            value = std::string(10 - number.size(), ' ') + number;
            nextBlock += uint32_t(block.size() / 64);
          }
        } else if (f.type == 'N') {
          // Numeric values cycle 0 to 9 so they fit the one-digit fields; TIME (20 wide) gets the
          // same digit, right-aligned.
          value = std::to_string(r % 10);
        } else {
          value = std::to_string(r % 9999999);
        }
        if (f.type == 'N' || f.type == 'M') {
          value =
              std::string(size_t(f.length) - std::min(value.size(), size_t(f.length)), ' ') + value;
        }
        value.resize(size_t(f.length), ' ');
        record += value;
      }
      data += record;
    }
    data.push_back(char(0x1A));
    // The damage: a record count the file does not hold.
    writeLE32(reinterpret_cast<uint8_t*>(header.data()) + 4, uint32_t(records) + 1000);
    m_damaged = header + data;
    // The index is the one the engine wrote for the empty table, so the repair must rebuild every
    // key from the records.
    if (!layout.tags.empty()) m_index = readBytes(dir() / (m_name + ".cdx"));
    if (!memo.empty()) {
      // The memo file's first four bytes hold, big-endian, the next free block after all the
      // blocks appended above.
      writeBE32(reinterpret_cast<uint8_t*>(memo.data()), nextBlock);
      m_memo = memo;
    }
  }
  std::filesystem::path dir() const { return m_tree.path() / "c/Quenvale/Databases/Quenvale"; }
  platform::Env& env() { return *m_env; }
  std::string windowsPath() const {
    return "C:\\Quenvale\\Databases\\Quenvale\\" + m_name + ".dbf";
  }
  void putDamaged() {
    // Clearing DiagnosticInfo and the three table files makes every iteration start from the same
    // tree.
    std::filesystem::remove_all(m_tree.path() / "c/Quenvale/DiagnosticInfo");
    for (const char* ext : {".dbf", ".fpt", ".cdx"})
      std::filesystem::remove(dir() / (m_name + ext));
    writeBytes(dir() / (m_name + ".dbf"), m_damaged);
    if (!m_memo.empty()) writeBytes(dir() / (m_name + ".fpt"), m_memo);
    if (!m_index.empty()) writeBytes(dir() / (m_name + ".cdx"), m_index);
  }
  std::string copyCommand() const {
    std::string from = (dir() / m_name).string();
    std::string to = (m_tree.path() / "copy").string();
    // Paths are single-quoted for the shell, and the closing sync makes the copy's time include
    // the flush to disk.
    std::string cmd = "mkdir -p '" + to + "' && cp '" + from + ".dbf' '" + to + "/'";
    if (!m_memo.empty()) cmd += " && cp '" + from + ".fpt' '" + to + "/'";
    if (!m_index.empty()) cmd += " && cp '" + from + ".cdx' '" + to + "/'";
    return cmd + " && sync";
  }

 private:
  platform::testing::TestFolder m_tree;
  std::unique_ptr<platform::PosixEnv> m_env;  // drive C: on the folder above
  std::string m_name;
  std::string m_damaged;
  std::string m_memo;
  std::string m_index;  // the table's production index as created (empty: no tags)
};

// The repairs of one run: one store session for every iteration, as one check repairs its tables.
void runRepair(benchmark::State& state, Installation& inst, int records) {
  // One session serves all iterations, so whatever it keeps between opens carries over from one
  // repair to the next.
  tablestore::StoreSession session(fileaccess::Installation::atAppPath("C:\\Quenvale", inst.env()));
  for (auto _ : state) {
    state.PauseTiming();
    inst.putDamaged();
    state.ResumeTiming();
    // Opening the damaged table is the only timed step; the repair runs inside it.
    tablestore::TableHandle table = tablestore::OpenTable(session, inst.windowsPath());
    state.PauseTiming();
    // Success means the repaired table holds exactly the records written, not the inflated header
    // count.
    if (table == nullptr || table->recCount() != uint32_t(records)) {
      state.SkipWithError("the repair did not bring back every record");
    }
    // The close runs while timing is paused, so it is not counted in the repair's time.
    tablestore::CloseTable(session, table);
    state.ResumeTiming();
  }
}

void runCopy(benchmark::State& state, Installation& inst) {
  // The damaged files are written once; each iteration copies them again into the same copy
  // folder.
  inst.putDamaged();
  std::string cmd = inst.copyCommand();
  for (auto _ : state) {
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("cp failed");
  }
}

// These counts set both the rows written and the record count a repair must return.
constexpr int kResults = 1000000;
constexpr int kQuests = 100000;

void BM_RepairSesresults(benchmark::State& state) {
  Installation inst("sesresults", sesresultsLayout(), kResults, false);
  runRepair(state, inst, kResults);
}
void BM_CopySesresults(benchmark::State& state) {
  Installation inst("sesresults", sesresultsLayout(), kResults, false);
  runCopy(state, inst);
}
void BM_RepairQuests(benchmark::State& state) {
  Installation inst("quests", questsLayout(), kQuests, true);
  runRepair(state, inst, kQuests);
}
void BM_CopyQuests(benchmark::State& state) {
  Installation inst("quests", questsLayout(), kQuests, true);
  runCopy(state, inst);
}

void BM_RepairSesresultsWithTags(benchmark::State& state) {
  Installation inst("sesresults", withTags(sesresultsLayout(), "sesresults"), kResults, false);
  runRepair(state, inst, kResults);
}
void BM_CopySesresultsWithTags(benchmark::State& state) {
  Installation inst("sesresults", withTags(sesresultsLayout(), "sesresults"), kResults, false);
  runCopy(state, inst);
}
void BM_RepairQuestsWithTags(benchmark::State& state) {
  Installation inst("quests", withTags(questsLayout(), "quests"), kQuests, true);
  runRepair(state, inst, kQuests);
}
void BM_CopyQuestsWithTags(benchmark::State& state) {
  Installation inst("quests", withTags(questsLayout(), "quests"), kQuests, true);
  runCopy(state, inst);
}

// Each shape runs its copy before its repair, three iterations each, so the two times can be
// compared side by side.
BENCHMARK(BM_CopySesresults)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RepairSesresults)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CopyQuests)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RepairQuests)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CopySesresultsWithTags)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RepairSesresultsWithTags)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CopyQuestsWithTags)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RepairQuestsWithTags)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
