// Fuzz target: arbitrary bytes as the production index beside a sound table. The table is opened
// through the engine with its index; every tag found is walked both ways in tag order, seeked for
// keys taken from the input, and checked whole by the table verify. Nothing may crash, hang or
// leak: damage must come back as a refusal, a fault or an error code.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "dbf/engine.h"
#include "dbf/table_verify.h"
#include "dbf/testing/test_tables.h"
#include "platform/testing/test_env.h"
#include "platform/testing/test_folder.h"

using namespace veldiag::dbf;
using veldiag::platform::testing::systemEnv;

namespace {

using veldiag::dbf::testing::fieldOf;

std::filesystem::path scratchDir() {
  // Removed with everything in it when the process ends.
  static const veldiag::platform::testing::TestFolder folder(
      veldiag::platform::testing::TestFolder::Backing::kMemory);
  static const std::filesystem::path dir = [] {
    const std::filesystem::path& d = folder.path();
    // A sound table whose index the input replaces; its key fields cover every key type.
    Engine engine(systemEnv());
    TableLayout layout;
    layout.fields = {fieldOf("NAME", 'C', 10), fieldOf("QTY", 'N', 6, 1), fieldOf("BORN", 'D', 8),
                     fieldOf("OK", 'L', 1)};
    layout.tags = {{"NAME", "name", "", 0, false},
                   {"QTY", "qty", "", 25, false},
                   {"BORN", "born", "ok", 0, false},
                   {"OK", "ok", "", 0, true},
                   {"NAMEQ", "name+STR(qty,6,1)", "", 15, false}};
    auto table = engine.create(d / "t.dbf", layout);
    if (table) {
      for (int i = 0; i < 40; ++i) {
        (void)(*table)->appendStart(false);
        (*table)->blank();
        (void)(*table)->field("name")->assignText("N" + std::to_string(i % 13));
        (void)(*table)->field("qty")->assignLong(i % 7);
        (void)(*table)->field("born")->assignText(i % 5 ? "20240101" : "");
        (void)(*table)->field("ok")->assignText(i % 2 ? "T" : "F");
        (void)(*table)->append();
      }
      (void)(*table)->close();
    }
    return d;
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto dir = scratchDir();
  {
    std::ofstream out(dir / "t.cdx", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
  }
  Engine engine(systemEnv());
  engine.setAccessMode(AccessMode::kReadOnly);
  engine.setErrTagName(false);
  auto table = engine.open(dir / "t.dbf");
  if (!table) return 0;
  const long limit = 40 + 10;  // more steps than records means a loop the engine missed
  for (Tag* tag : table->tags()) {
    if (table->tagSelect(tag) != kOk) continue;
    long steps = 0;
    for (int rc = table->top(); rc == kOk; rc = table->skip()) {
      if (++steps > limit * 4) __builtin_trap();
    }
    steps = 0;
    for (int rc = table->bottom(); rc == kOk; rc = table->skip(-1)) {
      if (++steps > limit * 4) __builtin_trap();
    }
    std::string key(reinterpret_cast<const char*>(data), std::min<size_t>(size, 6));
    (void)table->seek(key);
    (void)table->seek("N1");
    (void)table->seek("3");
    (void)table->skip(2);
  }
  (void)verifyTable(*table);
  return 0;
}
