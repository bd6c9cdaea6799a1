// `veldiag table info|verify|dump|reindex FILE.dbf`: the engine's view of one table. info prints
// the header, the fields and any damage with its reason (exit 1 when the engine refuses the
// table); verify checks the table and every tag of its production index; dump prints the CSV
// form of docs/cli.md; reindex rebuilds every tag from the records. The four subcommands share
// this file: they take the same option (the file) and open the table the same ways.
#include <fmt/format.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "cli/commands.h"
#include "dbf/dbf_layout.h"
#include "dbf/engine.h"
#include "dbf/table_dump.h"
#include "dbf/table_header.h"
#include "dbf/table_verify.h"
#include "platform/host_path.h"

namespace veldiag::cli {

namespace {

// The options of every `table` subcommand.
struct TableOptions {
  std::string file;
};

// These codes mean the file could not be reached or used (no access, not found, unreadable,
// locked). Callers exit with kExitError for them and with kExitProblems for any other refusal,
// which is taken as damage in the table.
bool isUsageOrIoFailure(int code) {
  return code == dbf::kNoAccess || code == dbf::kErrNotFound || code == dbf::kErrRead ||
         code == dbf::kErrLock;
}

// What the first 32 bytes say, for a table the engine refuses.
void printRawHeader(platform::Env& env, const std::filesystem::path& path) {
  // The buffer starts at full header size and is cut to the bytes actually read, so a short file
  // gives a shorter string for decodeHeaderPrefix to judge; when it decodes nothing, nothing is
  // printed.
  std::string first(dbf::kHeaderSize, '\0');
  auto file = env.openHostFile(path, platform::FileMode::kRead);
  // What cannot be read counts as no bytes: the header then says nothing.
  first.resize(file ? file->readAt(0, first.data(), first.size()).valueOr(0) : 0);
  const std::optional<dbf::HeaderPrefix> h = dbf::decodeHeaderPrefix(first);
  if (!h) return;
  std::printf("Version: 0x%02X (%s)\n", h->version, dbf::versionName(h->version));
  // The year is printed as stored in the header, not as the full year that runTableInfo prints for
  // an opened table.
  std::printf("Last update: %02u-%02u-%02u (stored year, month, day)\n", h->storedYear, h->month,
              h->day);
  std::printf("Records: %u (header)\n", h->recordCount);
  std::printf("Header length: %u\n", h->headerLength);
  std::printf("Record length: %u\n", h->recordLength);
  std::printf("Table flags: 0x%02X\n", h->flags);
  std::printf("Code page: 0x%02X (%s)\n", h->codePage, dbf::codePageName(h->codePage));
}

// Opens a table read-only for a look at its data. A table whose header names a production index
// that does not exist is refused by the engine (FoxPro refuses it, so the table store rebuilds
// it), but its records are readable: it opens without the index and *missingIndex says why.
std::unique_ptr<dbf::Table> openToLook(dbf::Engine& engine, const std::filesystem::path& path,
                                       std::string* missingIndex) {
  engine.setAccessMode(dbf::AccessMode::kReadOnly);
  auto table = engine.open(path);
  // Any other outcome, a table or a refusal for another reason, goes back unchanged; only a
  // missing production index earns a second try.
  if (table || engine.lastFailureCode().code != dbf::kErrIndexMissing) return table;
  // The message is kept before the second open, so the caller gets this refusal's own reason
  // whatever the second open records.
  std::string why = engine.lastFailure().message();
  // Without auto-open, the records are opened without the production index. The setting is
  // restored at once, so later opens through this engine use the index again.
  engine.setAutoOpen(false);
  table = engine.open(path);
  engine.setAutoOpen(true);
  if (table) {
    *missingIndex = why;
    (void)engine.errorCode();  // the missing index is reported by the caller
  }
  return table;
}

int runTableInfo(platform::Env& env, const TableOptions& options) {
  const std::filesystem::path path = platform::hostPathOf(options.file);
  dbf::Engine engine(env);
  std::string missingIndex;
  auto table = openToLook(engine, path, &missingIndex);
  // The file name is printed before any outcome, so both the refused report and the opened report
  // start with it.
  std::printf("File: %s\n", options.file.c_str());
  if (!table) {
    // code decides the exit: an unreachable file goes to stderr with kExitError; any other refusal
    // is reported as damage, together with what the raw header says, and gives kExitProblems.
    int code = engine.errorCode();
    const auto& failure = engine.lastFailureCode();
    if (isUsageOrIoFailure(code)) {
      std::fprintf(stderr, "veldiag: %s\n", engine.lastFailure().message().c_str());
      return kExitError;
    }
    printRawHeader(env, path);
    std::printf("Damage: %s (code %d): %s\n", dbf::codeName(code), code, failure.reason.c_str());
    return kExitProblems;
  }
  dbf::HeaderInfo info = table->header();
  const dbf::TableHeader& h = info.header;
  std::printf("Version: 0x%02X (%s)\n", h.version, dbf::versionName(h.version));
  std::printf("Last update: %04d-%02d-%02d\n", h.year, h.month, h.day);
  std::printf("Records: %u (header), %u in file\n", h.recordCount, info.recordsInFile);
  std::printf("Header length: %u\n", h.headerLength);
  std::printf("Record length: %u\n", h.recordLength);
  // The flag byte is printed raw and then named by the production-index and memo bits it holds.
  std::printf("Table flags: 0x%02X%s%s\n", h.flags, h.hasIndexFlag() ? " production index" : "",
              (h.flags & dbf::kFlagHasMemo) ? " memo" : "");
  std::printf("Code page: 0x%02X (%s)\n", h.codePage, dbf::codePageName(h.codePage));
  std::printf("End-of-file mark: %s\n", info.hasEndOfFileMark ? "present" : "missing (tolerated)");
  if (!info.memoPath.empty()) {
    std::printf("Memo file: %s (block size %u, next free block %u)\n", info.memoPath.c_str(),
                info.memoBlockSize, info.memoNextFree);
  }
  std::printf("Fields: %zu\n", h.fields.size());
  for (size_t i = 0; i < h.fields.size(); ++i) {
    const auto& f = h.fields[i];
    // Fields are numbered from 1; system fields are marked by the engine's own rule for the
    // table's version.
    std::printf("  %2zu %-10s %c %3d %2d  offset %d%s\n", i + 1, f.name.c_str(), f.type, f.length,
                f.decimals, f.offset,
                dbf::isSystemField(f, h.isVisualFoxPro()) ? "  (system)" : "");
  }
  // More records in the file than the header counts is only a note; the exit code does not change.
  if (info.recordsInFile > h.recordCount) {
    std::printf("Note: one whole record lies beyond the record count (tolerated)\n");
  }
  for (dbf::Tag* tag : table->tags()) {
    // A tag that is not understood is only a note here: info still ends with no damage if the
    // index exists.
    if (tag->isUnderstood()) continue;
    std::printf("Note: tag %s is not understood (%s); the table can be read, not changed\n",
                tag->name().c_str(), tag->whyNotUnderstood().c_str());
  }
  if (!missingIndex.empty()) {
    std::printf("Damage: %s (code %d)\n", dbf::codeName(dbf::kErrIndexMissing),
                dbf::kErrIndexMissing);
    // stdout is flushed before the message goes to stderr, so the Damage line comes first when
    // both streams reach the same terminal or file.
    std::fflush(stdout);
    std::fprintf(stderr, "veldiag: %s\n", missingIndex.c_str());
    return kExitProblems;
  }
  std::printf("Damage: none\n");
  return kExitOk;
}

// The dump stays pure CSV on stdout; every problem, the missing index included, goes to stderr
// after the records.
int runTableDump(platform::Env& env, const TableOptions& options) {
  const std::filesystem::path path = platform::hostPathOf(options.file);
  dbf::Engine engine(env);
  engine.setOptimize(true);
  std::string missingIndex;
  auto table = openToLook(engine, path, &missingIndex);
  if (!table) {
    int code = engine.errorCode();
    std::fprintf(stderr, "veldiag: %s\n", engine.lastFailure().message().c_str());
    return isUsageOrIoFailure(code) ? kExitError : kExitProblems;
  }
  bool writeFailed = false;
  // The sink cannot return an error, so a short write is remembered and judged after the dump,
  // together with a failed flush.
  auto result = dbf::dumpTable(*table, [&](std::string_view chunk) {
    if (std::fwrite(chunk.data(), 1, chunk.size(), stdout) != chunk.size()) writeFailed = true;
  });
  if (std::fflush(stdout) != 0) writeFailed = true;
  if (!missingIndex.empty()) std::fprintf(stderr, "veldiag: %s\n", missingIndex.c_str());
  for (const auto& p : result.problems) std::fprintf(stderr, "veldiag: %s\n", p.c_str());
  // A failed write outranks any table problem: the dump is incomplete, so the exit is kExitError
  // even when problems were also found.
  if (writeFailed) {
    std::fprintf(stderr, "veldiag: cannot write the dump\n");
    return kExitError;
  }
  return result.problems.empty() && missingIndex.empty() ? kExitOk : kExitProblems;
}

// Reports an engine refusal for verify and reindex and picks the exit code with the same split as
// info and dump.
int refused(dbf::Engine& engine) {
  int code = engine.errorCode();
  std::fprintf(stderr, "veldiag: %s\n", engine.lastFailure().message().c_str());
  return isUsageOrIoFailure(code) ? kExitError : kExitProblems;
}

int runTableVerify(platform::Env& env, const TableOptions& options) {
  const std::filesystem::path path = platform::hostPathOf(options.file);
  dbf::Engine engine(env);
  engine.setAccessMode(dbf::AccessMode::kReadOnly);
  engine.setOptimize(true);
  // Unlike info and dump, this opens with auto-open on, so a missing production index is a refusal
  // and ends with kExitProblems through refused.
  auto table = engine.open(path);
  if (!table) return refused(engine);
  dbf::TableVerdict verdict = dbf::verifyTable(*table);
  for (const auto& note : verdict.notes) std::printf("Note: %s\n", note.c_str());
  // Tag summaries come first, and every fault is listed after them; a tag that is not understood
  // is reported and left out of the check.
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

int runTableReindex(platform::Env& env, const TableOptions& options) {
  const std::filesystem::path path = platform::hostPathOf(options.file);
  dbf::Engine engine(env);
  // The table is opened in exclusive mode so that the engine can rebuild its index.
  engine.setAccessMode(dbf::AccessMode::kExclusive);
  auto table = engine.open(path);
  if (!table) return refused(engine);
  if (table->tags().empty()) {
    std::printf("the table has no production index; nothing to rebuild\n");
    return kExitOk;
  }
  // The || stops at the first failure: when reindex fails, close is not called, and lastStatus
  // then holds the reindex error.
  if (table->reindex() != dbf::kOk || table->close() != dbf::kOk) {
    std::fprintf(stderr, "veldiag: %s\n", dbf::toStatus(table->lastStatus()).toString().c_str());
    return kExitError;
  }
  // Opening the table again, with the rebuilt index, is what lists the tags, and a refusal here is
  // reported like any other. The closed table is released when the new one is assigned.
  table = engine.open(path);
  if (!table) return refused(engine);
  for (dbf::Tag* tag : table->tags()) std::printf("tag %s: rebuilt\n", tag->name().c_str());
  std::printf("OK\n");
  return kExitOk;
}

// Adds `table NAME FILE`, whose options live as long as the callback that runs it.
void addTableSubcommand(CLI::App& table, const std::string& name, const std::string& description,
                        int (*run)(platform::Env&, const TableOptions&), CommandContext& context) {
  auto options = std::make_shared<TableOptions>();
  CLI::App* sub = table.add_subcommand(name, description);
  sub->add_option("FILE", options->file, "the .dbf file")->required();
  sub->callback([options, run, &context] { context.exitCode = run(context.env, *options); });
}

}  // namespace

void setupTableCommand(CLI::App& app, CommandContext& context) {
  CLI::App* table =
      app.add_subcommand("table", "Look at one table file: info, verify, dump, reindex");
  // require_subcommand(1) asks for exactly one of the four subcommands, so a bare `table` is a
  // usage error.
  table->require_subcommand(1);
  addTableSubcommand(*table, "info", "Header, fields and any damage of a table", runTableInfo,
                     context);
  addTableSubcommand(*table, "dump", "Every record as CSV on stdout", runTableDump, context);
  addTableSubcommand(*table, "verify", "Check the table and every tag of its index", runTableVerify,
                     context);
  addTableSubcommand(*table, "reindex", "Rebuild every tag of the table's index", runTableReindex,
                     context);
}

}  // namespace veldiag::cli
