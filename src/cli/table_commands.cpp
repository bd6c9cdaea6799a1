// `veldiag table info|verify|dump|reindex FILE.dbf`: the engine's view of one table. info prints
// the header, the fields and any damage with its reason (exit 1 when the engine refuses the
// table); verify checks the table and every tag of its production index; dump prints the CSV
// form of docs/cli.md; reindex rebuilds every tag from the records.
#include <fmt/format.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "base/bytes.h"
#include "cli/commands.h"
#include "dbf/dbf_layout.h"
#include "dbf/engine.h"
#include "dbf/table_dump.h"
#include "dbf/table_verify.h"

namespace veldiag::cli {

namespace {

const char* versionName(uint8_t v) {
  switch (v) {
    case dbf::kVersionFoxBase:
      return "FoxPro 2.x, no memo";
    case dbf::kVersionFoxProMemo:
      return "FoxPro 2.x with memo";
    case dbf::kVersionVisual:
      return "Visual FoxPro";
    case dbf::kVersionVisualAuto:
      return "Visual FoxPro, autoincrement";
    case dbf::kVersionVisualVarchar:
      return "Visual FoxPro, varchar";
    default:
      return "unknown";
  }
}

const char* codePageName(uint8_t mark) {
  switch (mark) {
    case 0x00:
      return "none";
    case 0x01:
      return "437";
    case 0x02:
      return "850";
    case 0x03:
      return "1252";
    case 0x04:
      return "Mac Roman";
    case 0x64:
      return "852";
    case 0x65:
      return "866";
    case 0x66:
      return "865";
    case 0x67:
      return "861";
    case 0x68:
      return "895";
    case 0x69:
      return "620";
    case 0x6A:
      return "737";
    case 0x6B:
      return "857";
    case 0x78:
      return "950";
    case 0x79:
      return "949";
    case 0x7A:
      return "936";
    case 0x7B:
      return "932";
    case 0x7C:
      return "874";
    case 0x7D:
      return "1255";
    case 0x7E:
      return "1256";
    case 0xC8:
      return "1250";
    case 0xC9:
      return "1251";
    case 0xCA:
      return "1254";
    case 0xCB:
      return "1253";
    case 0xCC:
      return "1257";
    default:
      return "unknown";
  }
}

bool isUsageOrIoFailure(int code) {
  return code == dbf::kNoAccess || code == dbf::kErrNotFound || code == dbf::kErrRead ||
         code == dbf::kErrLock;
}

// What the first 32 bytes say, for a table the engine refuses.
void printRawHeader(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  uint8_t h[32] = {};
  in.read(reinterpret_cast<char*>(h), sizeof h);
  if (in.gcount() < 32) return;
  std::printf("Version: 0x%02X (%s)\n", h[0], versionName(h[0]));
  std::printf("Last update: %02u-%02u-%02u (stored year, month, day)\n", h[1], h[2], h[3]);
  std::printf("Records: %u (header)\n", readLE32(h + 4));
  std::printf("Header length: %u\n", readLE16(h + 8));
  std::printf("Record length: %u\n", readLE16(h + 10));
  std::printf("Table flags: 0x%02X\n", h[28]);
  std::printf("Code page: 0x%02X (%s)\n", h[29], codePageName(h[29]));
}

// Opens a table read-only for a look at its data. A table whose header names a production index
// that does not exist is refused by the engine (FoxPro refuses it, so the table store rebuilds
// it), but its records are readable: it opens without the index and *missingIndex says why.
std::unique_ptr<dbf::Table> openToLook(dbf::Engine& engine, const std::string& path,
                                       std::string* missingIndex) {
  engine.setAccessMode(dbf::AccessMode::kReadOnly);
  auto table = engine.open(path);
  if (table || engine.lastFailureCode().code != dbf::kErrIndexMissing) return table;
  std::string why = engine.lastFailure().message();
  engine.setAutoOpen(false);
  table = engine.open(path);
  engine.setAutoOpen(true);
  if (table) {
    *missingIndex = why;
    (void)engine.errorCode();  // the missing index is reported by the caller
  }
  return table;
}

int runInfo(const std::string& path) {
  dbf::Engine engine;
  std::string missingIndex;
  auto table = openToLook(engine, path, &missingIndex);
  std::printf("File: %s\n", path.c_str());
  if (!table) {
    int code = engine.errorCode();
    const auto& failure = engine.lastFailureCode();
    if (isUsageOrIoFailure(code)) {
      std::fprintf(stderr, "veldiag: %s\n", engine.lastFailure().message().c_str());
      return kExitError;
    }
    printRawHeader(path);
    std::printf("Damage: %s (code %d): %s\n", dbf::codeName(code), code, failure.reason.c_str());
    return kExitProblems;
  }
  dbf::HeaderInfo info = table->header();
  const dbf::TableHeader& h = info.header;
  std::printf("Version: 0x%02X (%s)\n", h.version, versionName(h.version));
  std::printf("Last update: %04d-%02d-%02d\n", h.year, h.month, h.day);
  std::printf("Records: %u (header), %u in file\n", h.recordCount, info.recordsInFile);
  std::printf("Header length: %u\n", h.headerLength);
  std::printf("Record length: %u\n", h.recordLength);
  std::printf("Table flags: 0x%02X%s%s\n", h.flags, h.hasIndexFlag() ? " production index" : "",
              (h.flags & dbf::kFlagHasMemo) ? " memo" : "");
  std::printf("Code page: 0x%02X (%s)\n", h.codePage, codePageName(h.codePage));
  std::printf("End-of-file mark: %s\n", info.hasEndOfFileMark ? "present" : "missing (tolerated)");
  if (!info.memoPath.empty()) {
    std::printf("Memo file: %s (block size %u, next free block %u)\n", info.memoPath.c_str(),
                info.memoBlockSize, info.memoNextFree);
  }
  std::printf("Fields: %zu\n", h.fields.size());
  for (size_t i = 0; i < h.fields.size(); ++i) {
    const auto& f = h.fields[i];
    std::printf("  %2zu %-10s %c %3d %2d  offset %d%s\n", i + 1, f.name.c_str(), f.type, f.length,
                f.decimals, f.offset,
                dbf::isSystemField(f, h.isVisualFoxPro()) ? "  (system)" : "");
  }
  if (info.recordsInFile > h.recordCount) {
    std::printf("Note: one whole record lies beyond the record count (tolerated)\n");
  }
  for (dbf::Tag* tag : table->tags()) {
    if (tag->isUnderstood()) continue;
    std::printf("Note: tag %s is not understood (%s); the table can be read, not changed\n",
                tag->name().c_str(), tag->whyNotUnderstood().c_str());
  }
  if (!missingIndex.empty()) {
    std::printf("Damage: %s (code %d)\n", dbf::codeName(dbf::kErrIndexMissing),
                dbf::kErrIndexMissing);
    std::fflush(stdout);
    std::fprintf(stderr, "veldiag: %s\n", missingIndex.c_str());
    return kExitProblems;
  }
  std::printf("Damage: none\n");
  return kExitOk;
}

int runDump(const std::string& path) {
  dbf::Engine engine;
  engine.setOptimize(true);
  std::string missingIndex;
  auto table = openToLook(engine, path, &missingIndex);
  if (!table) {
    int code = engine.errorCode();
    std::fprintf(stderr, "veldiag: %s\n", engine.lastFailure().message().c_str());
    return isUsageOrIoFailure(code) ? kExitError : kExitProblems;
  }
  bool writeFailed = false;
  auto result = dbf::dumpTable(*table, [&](std::string_view chunk) {
    if (std::fwrite(chunk.data(), 1, chunk.size(), stdout) != chunk.size()) writeFailed = true;
  });
  if (std::fflush(stdout) != 0) writeFailed = true;
  if (!missingIndex.empty()) std::fprintf(stderr, "veldiag: %s\n", missingIndex.c_str());
  for (const auto& p : result.problems) std::fprintf(stderr, "veldiag: %s\n", p.c_str());
  if (writeFailed) {
    std::fprintf(stderr, "veldiag: cannot write the dump\n");
    return kExitError;
  }
  return result.problems.empty() && missingIndex.empty() ? kExitOk : kExitProblems;
}

int refused(dbf::Engine& engine) {
  int code = engine.errorCode();
  std::fprintf(stderr, "veldiag: %s\n", engine.lastFailure().message().c_str());
  return isUsageOrIoFailure(code) ? kExitError : kExitProblems;
}

int runVerify(const std::string& path) {
  dbf::Engine engine;
  engine.setAccessMode(dbf::AccessMode::kReadOnly);
  engine.setOptimize(true);
  auto table = engine.open(path);
  if (!table) return refused(engine);
  dbf::TableVerdict verdict = dbf::verifyTable(*table);
  for (const auto& note : verdict.notes) std::printf("Note: %s\n", note.c_str());
  for (const auto& tag : verdict.tags) {
    if (!tag.notUnderstood.empty()) {
      std::printf("tag %s: not understood (%s); not checked\n", tag.name.c_str(),
                  tag.notUnderstood.c_str());
      continue;
    }
    std::printf("tag %s: %llu keys%s\n", tag.name.c_str(),
                static_cast<unsigned long long>(tag.keyCount),
                tag.faults.empty() ? "" : fmt::format(", {} faults", tag.faults.size()).c_str());
    for (const auto& note : tag.notes)
      std::printf("tag %s: note: %s\n", tag.name.c_str(), note.c_str());
  }
  if (verdict.isSound()) {
    std::printf("OK\n");
    return kExitOk;
  }
  for (const auto& f : verdict.tableFaults) std::printf("%s\n", f.c_str());
  for (const auto& tag : verdict.tags) {
    for (const auto& f : tag.faults) std::printf("tag %s: %s\n", tag.name.c_str(), f.c_str());
  }
  return kExitProblems;
}

int runReindex(const std::string& path) {
  dbf::Engine engine;
  engine.setAccessMode(dbf::AccessMode::kExclusive);
  auto table = engine.open(path);
  if (!table) return refused(engine);
  if (table->tags().empty()) {
    std::printf("the table has no production index; nothing to rebuild\n");
    return kExitOk;
  }
  if (table->reindex() != dbf::kOk || table->close() != dbf::kOk) {
    std::fprintf(stderr, "veldiag: %s\n", dbf::toStatus(table->lastStatus()).toString().c_str());
    return kExitError;
  }
  table = engine.open(path);
  if (!table) return refused(engine);
  for (dbf::Tag* tag : table->tags()) std::printf("tag %s: rebuilt\n", tag->name().c_str());
  std::printf("OK\n");
  return kExitOk;
}

}  // namespace

void addTableCommands(CLI::App& app, CommandContext& context) {
  auto* table = app.add_subcommand("table", "Look at one table file: info, verify, dump, reindex");
  table->require_subcommand(1);

  static std::string infoPath;
  auto* info = table->add_subcommand("info", "Header, fields and any damage of a table");
  info->add_option("FILE", infoPath, "the .dbf file")->required();
  info->callback([&context] { context.exitCode = runInfo(infoPath); });

  static std::string dumpPath;
  auto* dump = table->add_subcommand("dump", "Every record as CSV on stdout");
  dump->add_option("FILE", dumpPath, "the .dbf file")->required();
  dump->callback([&context] { context.exitCode = runDump(dumpPath); });

  static std::string verifyPath;
  auto* verify = table->add_subcommand("verify", "Check the table and every tag of its index");
  verify->add_option("FILE", verifyPath, "the .dbf file")->required();
  verify->callback([&context] { context.exitCode = runVerify(verifyPath); });

  static std::string reindexPath;
  auto* reindex = table->add_subcommand("reindex", "Rebuild every tag of the table's index");
  reindex->add_option("FILE", reindexPath, "the .dbf file")->required();
  reindex->callback([&context] { context.exitCode = runReindex(reindexPath); });
}

}  // namespace veldiag::cli
