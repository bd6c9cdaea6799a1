/*
 * Plants one case of each DamageKind, thirteen in all, into a sample installation that has already
 * been written. It returns a PlantedDamage entry for each case, giving the table file, the
 * expected problem text, whether the engine rebuilds the table on open, and for blank rows their
 * record numbers. plantDamage runs every step in a fixed order from a single SampleRandom built
 * from the caller's seed, so the same seed plants the same bytes. New tables go through TableSink,
 * whole files through writeFileAtomically, and header or record damage is written in place after
 * readHeaderNumbers. The index damage is made through the engine.
 */
#include "sample/damage_planter.h"

#include "platform/dos_attributes.h"
#include "sample/file_writer.h"
#include "sample/sample_text.h"
#include "sample/table_blueprint.h"
#include "sample/table_sink.h"
#include "schema/schema.h"

namespace veldiag::sample {
namespace {

namespace fs = std::filesystem;

// Expected problem text for the two obsolete tables in the brand folder. The copy inside the
// hidden folder expects no row instead.
constexpr std::string_view kObsoleteText = "Table is no longer used by Quenvale software.";

// Overwrites bytes in place at offset and leaves the rest of the file unchanged. Close runs even
// when the write failed, and either failure gives one ioError naming the path. An open failure
// keeps the Env's own status, retitled with the path.
Status patchBytes(platform::Env& env, const fs::path& path, uint64_t offset,
                  std::string_view bytes) {
  auto file = env.openHostFile(path, platform::FileMode::kReadWrite);
  if (!file) return platform::retitled(file.status(), path.string());
  bool ok = file->writeAt(offset, bytes.data(), bytes.size()).isOk();
  ok = file->close().isOk() && ok;
  if (!ok) return Status::ioError(path.string() + ": cannot write the planted damage");
  return Status::ok();
}

// The three DBF header numbers the damage needs, stored little-endian in header bytes 4..11.
struct HeaderNumbers {
  uint32_t recordCount = 0;
  uint16_t headerLength = 0;
  uint16_t recordLength = 0;
};

// A read shorter than 12 bytes counts as failure, and valueOr(0) turns a failed read into a short
// one. Bytes 04 00 00 00 at offsets 4..7 give recordCount 4.
Result<HeaderNumbers> readHeaderNumbers(platform::Env& env, const fs::path& path) {
  unsigned char head[12] = {};
  auto file = env.openHostFile(path, platform::FileMode::kRead);
  if (!file || file->readAt(0, head, sizeof head).valueOr(0) != sizeof head) {
    return Status::ioError(path.string() + ": cannot read the table header");
  }
  HeaderNumbers numbers;
  numbers.recordCount = uint32_t(head[4]) | uint32_t(head[5]) << 8 | uint32_t(head[6]) << 16 |
                        uint32_t(head[7]) << 24;
  // Low byte first: bytes 0x61 and 0x01 give 0x0161, which is 353.
  numbers.headerLength = uint16_t(head[8] | head[9] << 8);
  numbers.recordLength = uint16_t(head[10] | head[11] << 8);
  return numbers;
}

// Lowest byte first, the order of the header's record count: 13 becomes 0D 00 00 00.
std::string littleEndian32(uint32_t value) {
  return {char(value & 0xFF), char(value >> 8 & 0xFF), char(value >> 16 & 0xFF),
          char(value >> 24 & 0xFF)};
}

// ORing with 0x80 sets the high bit of every byte, so each byte lies in 0x80..0xFF. Header numbers
// or record fields overwritten with them cannot read as valid.
std::string garbage(SampleRandom& rng, size_t size) {
  std::string bytes(size, '\0');
  for (auto& b : bytes) b = char(0x80 | pick(rng, 0x80));  // never a valid digit or blank
  return bytes;
}

// A small table of the given schema layout with a couple of records taken from the users' form.
Status writeUsersLike(dbf::Engine& engine, const fs::path& path, std::chrono::year_month_day day,
                      SampleRandom& rng) {
  // Takes the field and tag layout of the schema's users table, so the result looks like a users
  // table under another name or in another place. It has two records, from recordId(101) and
  // recordId(102).
  auto blueprint = tableBlueprintFor(schema::GetTableDefinition("users"));
  if (!blueprint) return blueprint.status();
  auto sink = TableSink::create(engine, path, *blueprint, day);
  if (!sink) return sink.status();
  for (uint64_t n = 1; n <= 2; ++n) {
    VELDIAG_RETURN_IF_ERROR((*sink)->startRecord());
    (*sink)->setText("user_id", recordId(100 + n));
    (*sink)->setText("user_name", lastName(rng));
    (*sink)->setText("password", passwordText(rng));
    (*sink)->setText("edit_pswd", "F");
    VELDIAG_RETURN_IF_ERROR((*sink)->append());
  }
  // The result is close's status, so a failure while finishing the file fails the whole write.
  return (*sink)->close();
}

// The product's tables of the 1990s looked like this; the schema no longer lists their fields.
Status writeTopicTable(dbf::Engine& engine, const fs::path& path, std::chrono::year_month_day day,
                       SampleRandom& rng) {
  // Built by hand with no tags: character fields 7, 7 and 40 wide. Each of its three records gets
  // a unit id from recordId(1 + pick(rng, 4)).
  TableBlueprint blueprint;
  blueprint.layout.fields = {{"topic_id", 'C', 7}, {"unit_id", 'C', 7}, {"name", 'C', 40}};
  auto sink = TableSink::create(engine, path, blueprint, day);
  if (!sink) return sink.status();
  for (uint64_t n = 1; n <= 3; ++n) {
    VELDIAG_RETURN_IF_ERROR((*sink)->startRecord());
    (*sink)->setText("topic_id", recordId(n));
    (*sink)->setText("unit_id", recordId(1 + pick(rng, 4)));
    (*sink)->setText("name", "Topic " + std::to_string(n));
    VELDIAG_RETURN_IF_ERROR((*sink)->append());
  }
  return (*sink)->close();
}

// Copies the table and its index and memo companions by swapping only the extension, so "Copy of
// users.dbf" gets its .cdx from users.cdx. A file that hostFacts cannot find is skipped, so a
// table without a memo file still copies.
Status copyTableFiles(platform::Env& env, const fs::path& from, const fs::path& to) {
  for (const char* ext : {".dbf", ".cdx", ".fpt"}) {
    fs::path source = fs::path(from).replace_extension(ext);
    if (!env.hostFacts(source).isOk()) continue;
    VELDIAG_RETURN_IF_ERROR(copyFileAtomically(env, source, fs::path(to).replace_extension(ext)));
  }
  return Status::ok();
}

// Appends two exam records keyed "" and "0" and returns their record numbers. blank() clears each
// new record first, so only the four assigned fields hold values. A failing appendStart or append
// stops the loop, which leaves fewer than two numbers; the call then fails with the reason read
// before close.
Result<std::vector<uint32_t>> appendBlankKeyRows(dbf::Engine& engine, const fs::path& path,
                                                 std::chrono::year_month_day day) {
  auto table = engine.open(path);
  if (!table) return Status::ioError(engine.lastFailure().message());
  std::vector<uint32_t> records;
  // A key of blanks, and the single digit 0: both count as blank.
  for (std::string_view key : {"", "0"}) {
    if (table->appendStart(false) != dbf::kOk) break;
    table->blank();
    (void)table->field("exam_id")->assignText(key);
    (void)table->field("user_id")->assignText(recordId(1));
    (void)table->field("name")->assignText("Untitled");
    (void)table->field("date")->assignText(dateText(day));
    if (table->append() != dbf::kOk) break;
    records.push_back(table->recNo());
  }
  const std::string reason = table->lastStatus().reason;
  if (table->close() != dbf::kOk || records.size() != 2) {
    return Status::ioError(path.string() + ": cannot add blank rows: " + reason);
  }
  // The open index took the new keys as the records went in.
  VELDIAG_RETURN_IF_ERROR(stampTableDate(engine.env(), path, day));
  return records;
}

// Gives a written table an index that lacks one of its defined tags: the engine creates an empty
// twin of the table without that tag in a scratch folder, the twin's index replaces the table's,
// and a rebuild fills it from the table's records.
Status dropIndexTag(dbf::Engine& engine, const fs::path& path, std::string_view tagName) {
  // Looks up the layout by the file's stem (questype.dbf gives questype) and removes every tag
  // whose name equals tagName exactly.
  auto blueprint = tableBlueprintFor(schema::GetTableDefinition(path.stem().string()));
  if (!blueprint) return blueprint.status();
  std::erase_if(blueprint->layout.tags,
                [&](const dbf::TagLayout& tag) { return tag.name == tagName; });
  platform::Env& env = engine.env();
  // The scratch folder sits beside the table, so the twin's index moves by a rename within the
  // same parent folder.
  const fs::path scratch = path.parent_path() / ".veldiag-scratch";
  if (Status made = env.createFolders(scratch); !made) {
    return platform::retitled(made, scratch.string());
  }
  // Runs as a lambda so the scratch folder is removed after success and failure alike, before st
  // is checked.
  Status st = [&]() -> Status {
    const fs::path twin = scratch / path.filename();
    auto created = engine.create(twin, blueprint->layout);
    if (!created) return created.status();
    if ((*created)->close() != dbf::kOk) return Status::ioError(twin.string() + ": cannot close");
    // Only the twin's production index moves over the table's; the twin's .dbf stays behind and
    // goes with the scratch folder.
    Status renamed = env.renameFile(dbf::ProductionIndex::pathFor(env, twin),
                                    dbf::ProductionIndex::pathFor(env, path));
    if (!renamed) return platform::retitled(renamed, path.string());
    return Status::ok();
  }();
  (void)env.removeTree(scratch);  // nothing of the twin is wanted once its index moved
  if (!st) return st;
  auto table = engine.open(path);
  if (!table) return Status::ioError(engine.lastFailure().message());
  // The rebuild fills the new index from the table's records. Its result and reason are kept
  // before close, and a failure of either is reported.
  const int reindexed = table->reindex();
  const std::string reason = table->lastStatus().reason;
  if (table->close() != dbf::kOk || reindexed != dbf::kOk) {
    return Status::ioError(path.string() + ": cannot rebuild the index: " + reason);
  }
  return Status::ok();
}

}  // namespace

// Each enumerator has one fixed name; the final "unknown" is reached only by a value outside the
// enumerators.
std::string_view damageKindName(DamageKind kind) {
  switch (kind) {
    case DamageKind::kObsoleteTable:
      return "obsolete-table";
    case DamageKind::kObsoleteStatusTable:
      return "obsolete-status-table";
    case DamageKind::kUnknownTable:
      return "unknown-table";
    case DamageKind::kCopyOfTable:
      return "copy-of-table";
    case DamageKind::kWrongLocation:
      return "wrong-location";
    case DamageKind::kMissingTag:
      return "missing-tag";
    case DamageKind::kBlankKeyRows:
      return "blank-key-rows";
    case DamageKind::kWrongRecordCount:
      return "wrong-record-count";
    case DamageKind::kTruncatedRecord:
      return "truncated-record";
    case DamageKind::kGarbledHeader:
      return "garbled-header";
    case DamageKind::kHiddenTable:
      return "hidden-table";
    case DamageKind::kTableInHiddenFolder:
      return "table-in-hidden-folder";
    case DamageKind::kGarbledSkippedTable:
      return "garbled-skipped-table";
  }
  return "unknown";
}

Result<std::vector<PlantedDamage>> plantDamage(dbf::Engine& engine, const ProductFolders& folders,
                                               uint64_t seed, std::chrono::year_month_day today) {
  // course(i) divides by the folder count, so an empty list is rejected before any file is
  // touched.
  if (folders.courseFolders.empty()) {
    return Status::invalidArgument("the installation has no course folder to damage");
  }
  platform::Env& env = engine.env();
  // The seed is XORed with a fixed constant before seeding. Every later draw shares rng, so the
  // order of the steps below decides which bytes each case gets.
  SampleRandom rng(seed ^ 0x64616d616765ULL);
  const fs::path& brand = folders.brandFolder;
  // Indexes wrap around: with one course folder, course(0), course(1) and course(2) are the same
  // folder, and with two folders course(2) is course(0).
  const auto course = [&](size_t i) {
    return folders.courseFolders[i % folders.courseFolders.size()];
  };
  std::vector<PlantedDamage> planted;
  // note records a case with no record numbers; noteRebuilt marks a table rebuilt at open, with
  // empty expected text.
  const auto note = [&](DamageKind kind, fs::path path, std::string expected) {
    planted.push_back({kind, std::move(path), std::move(expected), false, {}});
  };
  const auto noteRebuilt = [&](DamageKind kind, fs::path path) {
    planted.push_back({kind, std::move(path), "", true, {}});
  };

  VELDIAG_RETURN_IF_ERROR(writeTopicTable(engine, brand / "topic.dbf", today, rng));
  note(DamageKind::kObsoleteTable, brand / "topic.dbf", std::string(kObsoleteText));

  // What is left of status.dbf on old installations is rarely a table any more.
  VELDIAG_RETURN_IF_ERROR(writeFileAtomically(env, brand / "status.dbf", garbage(rng, 20)));
  note(DamageKind::kObsoleteStatusTable, brand / "status.dbf", std::string(kObsoleteText));

  VELDIAG_RETURN_IF_ERROR(writeUsersLike(engine, brand / "backup.dbf", today, rng));
  note(DamageKind::kUnknownTable, brand / "backup.dbf", "Unknown table");

  VELDIAG_RETURN_IF_ERROR(copyTableFiles(env, brand / "users.dbf", brand / "Copy of users.dbf"));
  note(DamageKind::kCopyOfTable, brand / "Copy of users.dbf", "[ignore]");

  VELDIAG_RETURN_IF_ERROR(writeUsersLike(engine, course(0) / "users.dbf", today, rng));
  note(DamageKind::kWrongLocation, course(0) / "users.dbf", "Table is in the wrong location");

  {
    const fs::path questype = course(2) / "questype.dbf";
    // TAXONOMY is removed from questype's index while the schema still defines it, so the check
    // finds the table out of date.
    VELDIAG_RETURN_IF_ERROR(dropIndexTag(engine, questype, "TAXONOMY"));
    note(DamageKind::kMissingTag, questype, "Table is not up to date");
  }
  {
    const fs::path exams = course(0) / "exams.dbf";
    // exams.dbf must already hold the fields exam_id, user_id, name and date. The returned record
    // numbers go into the entry so that tests can find the blank rows.
    auto records = appendBlankKeyRows(engine, exams, today);
    if (!records) return records.status();
    planted.push_back(
        {DamageKind::kBlankKeyRows, exams, "Blank row(s) found in table", false, *records});
  }
  {
    const fs::path classes = course(1) / "classes.dbf";
    auto numbers = readHeaderNumbers(env, classes);
    if (!numbers) return numbers.status();
    // Writes a header count three above the records on disk: a count of 10 becomes 13, stored as
    // 0D 00 00 00 at offset 4.
    VELDIAG_RETURN_IF_ERROR(patchBytes(env, classes, 4, littleEndian32(numbers->recordCount + 3)));
    noteRebuilt(DamageKind::kWrongRecordCount, classes);
  }
  {
    const fs::path students = course(1) / "students.dbf";
    auto numbers = readHeaderNumbers(env, students);
    if (!numbers) return numbers.status();
    // Cuts through the middle of a record. With a 353-byte header and 10 records of 100 bytes, the
    // cut is 353 + 5*100 + 50 = 903, so record 6 keeps only its first 50 bytes.
    const uint64_t cut = numbers->headerLength +
                         uint64_t(numbers->recordCount / 2) * numbers->recordLength +
                         numbers->recordLength / 2;
    auto file = env.openHostFile(students, platform::FileMode::kReadWrite);
    if (!file) return platform::retitled(file.status(), students.string());
    Status cutShort = file->truncate(cut);
    // Close runs either way. Its status replaces cutShort only when the truncate succeeded, so the
    // first failure is the one reported.
    if (Status closed = file->close(); cutShort) cutShort = closed;
    if (!cutShort) return platform::retitled(cutShort, students.string());
    noteRebuilt(DamageKind::kTruncatedRecord, students);
  }
  {
    const fs::path sessions = course(2) / "sessions.dbf";
    // Four garbage bytes over offsets 8..11, which hold the header length and the record length.
    VELDIAG_RETURN_IF_ERROR(patchBytes(env, sessions, 8, garbage(rng, 4)));
    noteRebuilt(DamageKind::kGarbledHeader, sessions);
  }

  // A leading "." hides a name on Linux; Windows hides by the attribute, which is set as well
  // (where the file system keeps none, the name still hides it on Linux).
  VELDIAG_RETURN_IF_ERROR(writeUsersLike(engine, course(0) / ".users.dbf", today, rng));
  (void)env.addAttributes(course(0) / ".users.dbf", platform::kAttributeHidden);
  note(DamageKind::kHiddenTable, course(0) / ".users.dbf", "");

  // A failure to create .archive stops the planting, while marking it hidden is best effort.
  if (Status made = env.createFolders(brand / ".archive"); !made) {
    return platform::retitled(made, (brand / ".archive").string());
  }
  (void)env.addAttributes(brand / ".archive", platform::kAttributeHidden);
  VELDIAG_RETURN_IF_ERROR(writeTopicTable(engine, brand / ".archive" / "topic.dbf", today, rng));
  note(DamageKind::kTableInHiddenFolder, brand / ".archive" / "topic.dbf", "");

  {
    const fs::path math = course(0) / "mathanswers.dbf";
    auto numbers = readHeaderNumbers(env, math);
    if (!numbers) return numbers.status();
    // Garbage covers every record from the end of the header, and the header itself stays intact.
    // An empty table still gets one record's length, so 0 records of 120 bytes writes 120 bytes.
    const size_t size = std::max<size_t>(1, numbers->recordCount) * numbers->recordLength;
    VELDIAG_RETURN_IF_ERROR(patchBytes(env, math, numbers->headerLength, garbage(rng, size)));
    note(DamageKind::kGarbledSkippedTable, math, "");
  }
  return planted;
}

}  // namespace veldiag::sample
