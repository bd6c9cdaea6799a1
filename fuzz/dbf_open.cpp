// Fuzz target: arbitrary bytes opened as a table with an arbitrary memo file. The input is
// split as [2-byte little-endian length n][n bytes of .dbf][the rest: .fpt, absent when empty].
// Every record is visited and every field read (raw, as numbers, typed, memo), then the table
// is dumped; nothing may crash, leak or hang whatever the bytes say.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "dbf/engine.h"
#include "dbf/table_dump.h"
#include "platform/testing/test_env.h"
#include "platform/testing/test_folder.h"

namespace {

const std::filesystem::path& workFolder() {
  static const veldiag::platform::testing::TestFolder folder;
  return folder.path();
}

void writeFile(const std::filesystem::path& path, const uint8_t* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace veldiag::dbf;
  using veldiag::platform::testing::systemEnv;
  size_t dbfSize = size >= 2 ? size_t(data[0] | (data[1] << 8)) : 0;
  const uint8_t* dbf = data + std::min<size_t>(size, 2);
  size_t rest = size >= 2 ? size - 2 : 0;
  dbfSize = std::min(dbfSize, rest);
  auto dbfPath = workFolder() / "t.dbf";
  auto fptPath = workFolder() / "t.fpt";
  writeFile(dbfPath, dbf, dbfSize);
  std::error_code ec;
  std::filesystem::remove(fptPath, ec);
  if (rest > dbfSize) writeFile(fptPath, dbf + dbfSize, rest - dbfSize);

  for (bool optimize : {false, true}) {
    Engine engine(systemEnv());
    engine.setOptimize(optimize);
    auto table = engine.open(dbfPath);
    if (!table) continue;
    (void)table->header();
    (void)table->recCount();
    int visited = 0;
    for (int rc = table->top(); rc == kOk && visited < 5000; rc = table->skip(), ++visited) {
      (void)table->isDeleted();
      for (int j = 1; j <= table->numFields(); ++j) {
        Field* f = table->field(j);
        (void)f->raw();
        (void)f->asLong();
        (void)f->asInt();
        (void)f->asDouble();
        (void)f->value();
        if (isMemoType(f->type())) {
          std::string text;
          (void)f->memoRead(&text);
          (void)f->memoLen();
        }
      }
    }
    (void)table->bottom();
    (void)table->skip(-3);
    (void)table->go(table->recCount());
    if (!optimize) {
      std::string sink;
      (void)dumpTable(*table, [&](std::string_view s) { sink.append(s); });
    }
    (void)table->close();
  }
  return 0;
}
