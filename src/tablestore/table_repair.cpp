// The rebuild; see table_repair.h. Numbered comments follow the steps of the rebuild; the
// originals leave their places only by moving into the backup (state backed-up), and nothing is
// marked done before the rebuilt table is on disk (state rebuilt).
#include "tablestore/table_repair.h"

#include <fmt/format.h>

#include <map>

#include "base/bytes.h"
#include "base/text.h"
#include "dbf/codes.h"
#include "dbf/dbf_layout.h"
#include "dbf/engine.h"
#include "dbf/table_header.h"
#include "fileaccess/path_routines.h"
#include "tablestore/field_routines.h"
#include "tablestore/patched_copy.h"
#include "tablestore/record_copy.h"
#include "tablestore/repair_backup.h"
#include "tablestore/repair_file_ops.h"
#include "tablestore/repair_recovery.h"
#include "tablestore/salvage.h"
#include "tablestore/table_in_use.h"
#include "tablestore/table_open.h"

namespace veldiag::tablestore {
namespace {

// Whether something is at p (links followed).
bool isPresent(platform::Env& env, const std::filesystem::path& p) {
  return env.pathKind(p) != platform::Env::PathKind::kMissing;
}

// Engine settings the repair changes, put back however it ends.
class EngineSettingsGuard {
 public:
  explicit EngineSettingsGuard(dbf::Engine& e)
      : m_engine(e),
        m_autoOpen(e.autoOpen()),
        m_mode(e.accessMode()),
        m_scanForHolders(e.scanForHolders()) {}
  ~EngineSettingsGuard() {
    m_engine.setAutoOpen(m_autoOpen);
    m_engine.setAccessMode(m_mode);
    m_engine.setScanForHolders(m_scanForHolders);
  }

 private:
  dbf::Engine& m_engine;
  bool m_autoOpen;
  dbf::AccessMode m_mode;
  bool m_scanForHolders;
};

std::string engineReason(dbf::Engine& engine, const char* what) {
  const dbf::CodeStatus& failure = engine.lastFailureCode();
  (void)engine.errorCode(0);
  return fmt::format("{}: {} {}", what, dbf::codeName(failure.code), failure.reason);
}

struct Paths {
  std::filesystem::path dbf, cdx, fpt, fixDbf, fixCdx, fixFpt;
};

Result<Paths> resolvePaths(platform::Env& env, const std::string& path) {
  Paths p;
  struct Item {
    std::filesystem::path* out;
    const char* replacement;
  } items[] = {{&p.dbf, ".dbf"},        {&p.cdx, ".cdx"},        {&p.fpt, ".fpt"},
               {&p.fixDbf, "_fix.dbf"}, {&p.fixCdx, "_fix.cdx"}, {&p.fixFpt, "_fix.fpt"}};
  for (auto& item : items) {
    auto host = env.resolve(replaceAll(path, ".dbf", item.replacement));
    if (!host) return host.status();
    *item.out = *host;
  }
  return p;
}

// Steps 6 to 9 on the files the earlier steps made: the rebuilt table, open, or the reason.
struct Rebuilt {
  std::unique_ptr<dbf::Table> table;
  CopyReport report;
  int32_t liveInCopy = 0;
};

// The rebuilt table written in one pass when the salvaged records have exactly the fresh
// table's layout: the record copy by field name would then reproduce every record byte for byte
// (memo pointers included, with the memo file copied whole), but at one engine append per
// record. Deleted records are left out and blank character fields get "0", as in the copy.
// nullopt when the layouts differ (the caller then copies record by record).
std::optional<Result<int32_t>> rebuildDirect(platform::Env& env, Salvage& s, const Paths& paths,
                                             const std::filesystem::path& memoSource,
                                             bool memoPointersValid) {
  // Pointers into a memo file that is gone are cleared by the record copy, not kept.
  if (!memoPointersValid) return std::nullopt;
  // A fresh table that cannot be read is no header to write from: the record copy then opens it.
  std::string fresh = env.readWholeFile(paths.dbf).valueOr(std::string());
  dbf::TableHeader header;
  if (!dbf::decodeTableHeader(fresh, &header).isOk()) return std::nullopt;
  if (header.fields.size() != s.fields.size() || header.recordLength != s.recordWidth) {
    return std::nullopt;
  }
  for (size_t i = 0; i < s.fields.size(); ++i) {
    const dbf::FieldInfo& a = header.fields[i];
    const dbf::FieldInfo& b = s.fields[i];
    if (!equalsIgnoreCase(a.name, b.name) || a.type != b.type || a.length != b.length ||
        a.decimals != b.decimals || a.offset != b.offset) {
      return std::nullopt;
    }
  }
  std::vector<const dbf::FieldInfo*> characterFields;
  for (const auto& f : header.fields) {
    if (f.type == 'C') characterFields.push_back(&f);
  }
  // The records are mended in the salvage's own bytes (nobody reads them after this) and
  // written in runs of live records.
  int32_t live = 0;
  for (int32_t r = 0; r < s.recordCount; ++r) {
    char* record = s.bytes.data() + s.dataOffset + size_t(r) * s.recordWidth;
    if (uint8_t(record[0]) == dbf::kDeletedFlag) continue;
    record[0] = char(dbf::kLiveFlag);
    for (const dbf::FieldInfo* f : characterFields) {
      std::string_view value(record + f->offset, size_t(f->length));
      if (value.find_first_not_of(' ') == std::string_view::npos) record[f->offset] = '0';
    }
    ++live;
  }
  std::string head = fresh.substr(0, header.headerLength);
  writeLE32(reinterpret_cast<uint8_t*>(head.data()) + dbf::kRecordCountOffset, uint32_t(live));
  if (header.hasMemoFields()) {
    if (Status st = durableCopy(env, memoSource, paths.fpt); !st) return Result<int32_t>(st);
  }
  Status written = durableWriteStream(env, paths.dbf, [&](const PieceSink& put) -> Status {
    VELDIAG_RETURN_IF_ERROR(put(head));
    std::string_view all(s.bytes);
    int32_t r = 0;
    while (r < s.recordCount) {
      auto deleted = [&](int32_t i) {
        return uint8_t(all[s.dataOffset + size_t(i) * s.recordWidth]) == dbf::kDeletedFlag;
      };
      if (deleted(r)) {
        ++r;
        continue;
      }
      int32_t end = r;
      while (end < s.recordCount && !deleted(end)) ++end;
      VELDIAG_RETURN_IF_ERROR(put(
          all.substr(s.dataOffset + size_t(r) * s.recordWidth, size_t(end - r) * s.recordWidth)));
      r = end;
    }
    const char kEnd[] = {char(dbf::kEndOfFile)};
    return put(std::string_view(kEnd, 1));
  });
  if (!written) return Result<int32_t>(written);
  return Result<int32_t>(live);
}

// 3 and 5: the patched copy (measured count, data offset and width; whole records only) and
// the memo file beside it, for the record-by-record copy.
Status writePatchedCopy(platform::Env& env, const Salvage& s, const Paths& paths,
                        const std::filesystem::path& memoSource, std::vector<std::string>& notes) {
  std::string header = patchedHeader(s);
  std::string_view records =
      std::string_view(s.bytes).substr(s.dataOffset, uint64_t(s.recordCount) * s.recordWidth);
  const char kEnd[] = {char(0x1A)};
  if (Status st = durableWrite(env, paths.fixDbf, {header, records, std::string_view(kEnd, 1)});
      !st) {
    return Status::ioError("writing the patched copy: " + st.message());
  }
  bool hasMemo = false;
  for (const auto& f : s.fields) hasMemo = hasMemo || dbf::isMemoType(f.type);
  if (!memoSource.empty()) {
    if (Status st = durableCopy(env, memoSource, paths.fixFpt); !st) {
      return Status::ioError("copying the memo file: " + st.message());
    }
  } else if (hasMemo) {
    if (Status st = durableWrite(env, paths.fixFpt, {emptyMemoFile()}); !st) {
      return Status::ioError("writing an empty memo file: " + st.message());
    }
    notes.push_back("the memo file was missing: memo texts are left empty");
  }
  return Status::ok();
}

// The rebuilt table's index made to match its records. A template whose tag the engine cannot
// evaluate leaves an index nobody could keep up: the rebuild fails (the originals come back)
// rather than leave it stale.
Status reindexRebuilt(StoreSession& session, dbf::Table& table) {
  int rc = table.reindex();
  session.setLastEngineResult(rc);
  if (rc == dbf::kErrTagNotUnderstood) {
    return Status::unsupported(
        fmt::format("the rebuilt table's index cannot be kept up: {}", table.lastStatus().reason));
  }
  return Status::ok();
}

Result<Rebuilt> rebuild(StoreSession& session, Salvage& s, const std::filesystem::path& memoSource,
                        const std::string& path, const std::string& folder, const std::string& name,
                        Paths& paths, std::vector<std::string>& notes) {
  dbf::Engine& engine = session.engine();
  platform::Env& env = session.env();
  // Every file from here on is one this repair makes, after it found nobody else on the table;
  // packs and reindexes of them ask only the locks, not the walk of every process.
  engine.setScanForHolders(false);
  // 6. The fresh table from the templates.
  (void)CopyBlankTable(session.installation(), folder, name,
                       kDefaultTemplates);  // checked below by the open
  // The lower-cased names may be new files on a host that tells case apart.
  auto again = resolvePaths(env, path);
  if (!again) return again.status();
  paths = *again;
  if (!isPresent(env, paths.dbf)) {
    return Status::notFound("no blank template to rebuild the table from");
  }

  bool hasMemo = false;
  for (const auto& f : s.fields) hasMemo = hasMemo || dbf::isMemoType(f.type);
  bool memoPointersValid = !memoSource.empty() || !hasMemo;
  if (auto direct = rebuildDirect(env, s, paths, memoSource, memoPointersValid)) {
    if (!direct->isOk()) return direct->status();
    Rebuilt out;
    out.liveInCopy = direct->value();
    out.report.copied = direct->value();
    engine.setAutoOpen(true);
    engine.setAccessMode(dbf::AccessMode::kShared);
    out.table = engine.open(paths.dbf);
    if (!out.table)
      return Status::corruption(engineReason(engine, "the rebuilt table does not open"));
    VELDIAG_RETURN_IF_ERROR(reindexRebuilt(session, *out.table));
    if (int32_t(out.table->recCount()) != out.liveInCopy) {
      return Status::ioError("the rebuilt table lost records");
    }
    return out;
  }

  VELDIAG_RETURN_IF_ERROR(writePatchedCopy(env, s, paths, memoSource, notes));
  // 7. The patched copy, without an index; nobody else has business with these files.
  engine.setAutoOpen(false);
  engine.setAccessMode(dbf::AccessMode::kExclusive);
  std::unique_ptr<dbf::Table> copy = engine.open(paths.fixDbf);
  if (!copy) return Status::corruption(engineReason(engine, "the patched copy does not open"));
  // 8. One blank record appended and packed away, so the engine rewrites the copy consistently.
  int rc = StartBlankRecord(copy.get());
  if (rc == dbf::kOk) rc = copy->append();
  if (rc == dbf::kOk) rc = copy->bottom();
  if (rc == dbf::kOk) rc = copy->deleteRecord();
  if (rc == dbf::kOk) rc = copy->pack();
  if (rc != dbf::kOk) {
    return Status::ioError(fmt::format("packing the patched copy: {} {}", dbf::codeName(rc),
                                       copy->lastStatus().reason));
  }
  Rebuilt out;
  out.liveInCopy = int32_t(copy->recCount());
  std::unique_ptr<dbf::Table> fresh = engine.open(paths.dbf);
  if (!fresh) return Status::corruption(engineReason(engine, "the blank table does not open"));
  auto report = CopyRecords(session, copy.get(), fresh.get());
  if (!report) return report.status();
  out.report = *report;
  rc = fresh->close();
  int copyClosed = copy->close();
  if (rc != dbf::kOk || copyClosed != dbf::kOk) {
    return Status::ioError(fmt::format("closing the rebuilt table: {}", dbf::codeName(rc)));
  }
  if (out.report.copied != out.liveInCopy) {
    return Status::ioError(
        fmt::format("{} of {} records copied", out.report.copied, out.liveInCopy));
  }
  // 9. The rebuilt table again, now with its index, reindexed.
  engine.setAutoOpen(true);
  engine.setAccessMode(dbf::AccessMode::kShared);
  out.table = engine.open(paths.dbf);
  if (!out.table)
    return Status::corruption(engineReason(engine, "the rebuilt table does not open"));
  VELDIAG_RETURN_IF_ERROR(reindexRebuilt(session, *out.table));
  if (int32_t(out.table->recCount()) != out.liveInCopy) {
    return Status::ioError("the rebuilt table lost records");
  }
  return out;
}

}  // namespace

TableHandle RepairTable(StoreSession& session, std::string& path, RepairOutcome* outcomeOut) {
  // 1. The path as the repair works on it.
  path = toLower(path);
  RepairOutcome o;
  o.table = path;
  auto finish = [&](std::unique_ptr<dbf::Table> table) -> TableHandle {
    if (outcomeOut != nullptr) *outcomeOut = o;
    session.recordRepair(o);
    return table ? session.registerTable(std::move(table), path) : nullptr;
  };
  std::string name = fileaccess::FileNameOf(path, false);
  size_t slash = path.rfind('\\');
  std::string folder = slash == std::string::npos ? "" : path.substr(0, slash);
  EngineSettingsGuard settings(session.engine());
  // An earlier repair of this table that a crash interrupted is closed first.
  (void)recoverTable(session.installation(), path,
                     true);  // what it cannot finish stays for the next run

  // 2. What the damaged file still holds.
  auto salvaged = salvageTable(session, name, folder);
  if (!salvaged) {
    o.failure = salvaged.status().message();
    return finish(nullptr);
  }
  Salvage& s = *salvaged;
  o.recordsFound = s.recordCount;
  o.liveRecordsFound = s.liveRecords;
  o.recordsLost = s.cutRecord ? 1 : 0;
  if (s.liveRecords == 0) {
    o.failure = kNoRecordCount;
    return finish(nullptr);
  }
  platform::Env& env = session.env();
  auto resolved = resolvePaths(env, path);
  if (!resolved) {
    o.failure = resolved.status().message();
    return finish(nullptr);
  }
  Paths paths = *resolved;
  if (std::string inUse = tableInUseBy(env, paths.dbf); !inUse.empty()) {
    o.failure = "the table is " + inUse;
    return finish(nullptr);
  }

  // The backup, on disk before anything is changed: the originals move into it, which is also
  // step 4 (the damaged table, index and memo file make way for the rebuilt ones).
  bool memoFileFound = isPresent(env, paths.fpt);
  std::string reason = session.engine().lastFailure().message();
  auto backup = backUpTable(session.installation(), path, {paths.dbf, paths.cdx, paths.fpt},
                            reason.empty() ? "the engine refused the table" : reason,
                            {paths.fixDbf, paths.fixCdx, paths.fixFpt}, BackupMethod::kMove);
  if (!backup) {
    o.failure =
        "no backup could be made, the table was left as it was: " + backup.status().message();
    return finish(nullptr);
  }
  o.backupFolder = backup->manifest.backupFolder;

  auto fail = [&](const std::string& why) -> TableHandle {
    o.failure = why;
    Status restored = restoreOriginals(env, backup->manifest);
    o.originalsRestored = restored.isOk();
    if (!restored) o.failure += "; restoring the originals failed: " + restored.message();
    // A manifest that keeps its unfinished state sends the next run back to the restore.
    if (restored) (void)setRepairState(*backup, RepairState::kRestored, o.failure);
    return finish(nullptr);
  };

  // 4. Where the backup had to copy (another file system), the originals are still in place.
  for (const auto* p : {&paths.dbf, &paths.cdx}) {
    if (Status st = durableRemove(env, *p); !st)
      return fail("removing the damaged table: " + st.message());
  }
  // From here until the repair is done a "_fix" file lies beside the table, so that whatever
  // opens the table next finds an interrupted repair even once a rebuilt table stands in its
  // place. The record-by-record copy fills it with the patched copy; the one-pass rebuild leaves
  // it a header with no records.
  {
    std::string marker = patchedHeader(s);
    writeLE32(reinterpret_cast<uint8_t*>(marker.data()) + dbf::kRecordCountOffset, 0);
    const char kEnd[] = {char(dbf::kEndOfFile)};
    if (Status st = durableWrite(env, paths.fixDbf, {marker, std::string_view(kEnd, 1)}); !st) {
      return fail("writing the patched copy: " + st.message());
    }
  }
  // The memo texts are read from the backup's copy of the memo file.
  std::filesystem::path memoSource =
      memoFileFound ? backupOf(backup->manifest, paths.fpt) : std::filesystem::path();

  auto rebuilt = rebuild(session, s, memoSource, path, folder, name, paths, o.notes);
  if (!rebuilt) return fail(rebuilt.status().message());
  o.recordsCopied = rebuilt->report.copied;
  o.fieldsDropped = rebuilt->report.fieldsDropped;
  o.fieldsLeftBlank = rebuilt->report.fieldsLeftBlank;

  // The rebuilt table on disk before the manifest says so.
  for (const auto* p : {&paths.dbf, &paths.cdx, &paths.fpt}) {
    if (!isPresent(env, *p)) continue;
    if (Status st = syncFile(env, *p); !st) {
      (void)rebuilt->table->close();
      return fail("flushing the rebuilt table: " + st.message());
    }
  }
  std::string done =
      fmt::format("rebuilt: {} records copied of {} found", o.recordsCopied, o.recordsFound);
  if (Status st = setRepairState(*backup, RepairState::kRebuilt, done); !st) {
    (void)rebuilt->table->close();
    return fail("recording the rebuild: " + st.message());
  }
  // 10. The temporaries go; from here on a failure no longer undoes the rebuild, and a
  // temporary left behind is removed by the next run (the manifest lists it).
  (void)setRepairState(*backup, RepairState::kDone, done);  // rebuilt is finished by recovery
  for (const auto* p : {&paths.fixDbf, &paths.fixCdx, &paths.fixFpt}) {
    if (Status st = durableRemove(env, *p); !st) o.notes.push_back("left behind: " + p->string());
  }
  o.repaired = true;
  return finish(std::move(rebuilt->table));
}

}  // namespace veldiag::tablestore
