/*
 * Builds a sample installation in a fixed order. It first checks that the target is empty, then
 * checks the course count and the cipher key, then writes the product files, then writes every
 * table through one dbf::Engine opened in exclusive mode. Blank templates are written first
 * because the brand and course tables begin as copies of them. The brand folder takes folder index
 * 0 and each course folder takes the next index, and tableSeed turns each seed, folder index and
 * table name into that table's generator seed. Damage, when asked for, is planted only after every
 * table is listed, and one file-system sync ends the run.
 */
#include "sample/sample_installation.h"

#include <algorithm>
#include <array>

#include "base/text.h"
#include "platform/dos_attributes.h"
#include "sample/file_writer.h"
#include "sample/row_quota.h"
#include "sample/table_blueprint.h"
#include "sample/table_fillers.h"
#include "sample/table_sink.h"
#include "schema/schema.h"

namespace veldiag::sample {
namespace {

namespace fs = std::filesystem;

// splitmix64: spreads (seed, folder, table) over independent generator states, so adding a
// table to one folder leaves the content of every other table unchanged.
uint64_t mixSeed(uint64_t x) {
  x += 0x9E3779B97F4A7C15ULL;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
  return x ^ (x >> 31);
}

// Mixes the folder index plus one, then each byte of the lower-cased name, into the mixed seed, so
// names that differ only in case get the same seed. With an empty name, as the course loop passes
// for folder facts, the result is the folder's mix alone.
uint64_t tableSeed(uint64_t seed, size_t folderIndex, std::string_view tableName) {
  uint64_t h = mixSeed(seed) ^ mixSeed(folderIndex + 1);
  for (char c : toLower(tableName)) h = mixSeed(h ^ uint8_t(c));
  return h;
}

// Writes one table of the schema into folder, filled by its filler (empty when fill is false):
// created by the engine when templateFolder is empty, else begun as a copy of the template there.
Status writeTable(dbf::Engine& engine, const fs::path& folder, const fs::path& templateFolder,
                  const schema::TableDefinition& definition, bool fill, const FolderFacts& facts,
                  uint64_t seed, std::vector<WrittenTable>& written) {
  // A template is looked up by this same file name, so a template folder must hold <Name>.dbf for
  // every table copied from it.
  const fs::path path = folder / (definition.Name + ".dbf");
  auto sink = [&]() -> Result<std::unique_ptr<TableSink>> {
    if (!templateFolder.empty()) {
      return TableSink::fromTemplate(engine, templateFolder / path.filename(), path, facts.today);
    }
    auto blueprint = tableBlueprintFor(definition);
    if (!blueprint) return blueprint.status();
    return TableSink::create(engine, path, *blueprint, facts.today);
  }();
  if (!sink) return sink.status();
  // When fill is false, or fillerFor gives nothing for the name, the table keeps only what
  // creation or the template copy gave it.
  TableFiller filler = fill ? fillerFor(definition.Name) : nullptr;
  if (filler != nullptr) {
    SampleRandom rng(seed);
    VELDIAG_RETURN_IF_ERROR(filler(**sink, facts, rng));
  }
  // The count is read before close, and the table joins written only after close succeeds, so a
  // table that fails to close is never reported.
  const uint64_t count = (*sink)->recordCount();
  VELDIAG_RETURN_IF_ERROR((*sink)->close());
  written.push_back({path, count});
  return Status::ok();
}

// The tables a folder of a location class holds: current, with fields, of that class.
std::vector<schema::TableDefinition> tablesOfClass(int32_t location) {
  std::vector<schema::TableDefinition> tables;
  for (const auto& definition : schema::TableDefinitions()) {
    if (definition.Location == location && !definition.Deprecated && !definition.Fields.empty()) {
      tables.push_back(definition);
    }
  }
  return tables;
}

}  // namespace

Status checkEmptyFolder(platform::Env& env, const fs::path& folder) {
  // Links followed: a link to an empty folder is an empty folder.
  const auto facts = env.hostFacts(folder);
  // A path the Env gives no facts for is taken as not existing, and is accepted.
  if (!facts) return Status::ok();
  if ((facts->attributes & platform::kAttributeDirectory) == 0) {
    return Status::invalidArgument(folder.string() + " exists and is not a folder");
  }
  const auto names = env.listHostFolder(folder);
  // A folder that cannot be listed is refused in the same way as one that holds files.
  if (!names || !names->empty()) {
    return Status::invalidArgument(folder.string() +
                                   " is not empty; the sample installation needs an empty or new "
                                   "folder so that no existing file is replaced");
  }
  return Status::ok();
}

bool isBigTable(std::string_view tableName) {
  static constexpr std::array<std::string_view, 4> kBigTables = {"quests", "examques", "sesquests",
                                                                 "sesresults"};
  return std::any_of(kBigTables.begin(), kBigTables.end(),
                     [&](std::string_view big) { return equalsIgnoreCase(big, tableName); });
}

std::string wineStylePath(const fs::path& hostPath) {
  std::error_code ec;
  fs::path absolute = fs::absolute(hostPath, ec).lexically_normal();
  std::string text = absolute.generic_string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  // On Windows the host path is a Windows path already (its drive or share names its root).
  if (absolute.has_root_name()) return replaceAll(text, "/", "\\");
  return "Z:" + replaceAll(text, "/", "\\");
}

Result<SampleReport> writeSampleInstallation(platform::Env& env, const SampleOptions& options) {
  VELDIAG_RETURN_IF_ERROR(checkEmptyFolder(env, options.installFolder));
  // Like the empty-folder check and the cipher key below, this runs before any file is written, so
  // these failures leave the folder untouched.
  if (options.courseCount > maxSampleCourses()) {
    return Status::invalidArgument("a sample installation holds at most " +
                                   std::to_string(maxSampleCourses()) + " courses");
  }
  auto cipher = courses::CourseCipher::create(options.cipherKey);
  if (!cipher) return cipher.status();

  SampleReport report;
  ProductFilesOptions productOptions;
  productOptions.installFolder = options.installFolder;
  productOptions.databasesPath = options.databasesPath.empty()
                                     ? wineStylePath(options.installFolder / "Databases")
                                     : options.databasesPath;
  productOptions.seed = options.seed;
  productOptions.courseCount = options.courseCount;
  productOptions.today = options.today;
  auto folders = writeProductFiles(env, productOptions, *cipher);
  if (!folders) return folders.status();
  report.folders = *folders;

  dbf::Engine engine(env);
  engine.setAccessMode(dbf::AccessMode::kExclusive);  // nobody else knows the folder yet
  engine.setScanForHolders(false);                    // so no other process holds its files
  FolderFacts blankFacts;
  blankFacts.today = options.today;
  // Templates cover every table with fields, deprecated ones included, and are written empty with
  // seed 0. They must exist before the loops below copy them.
  for (const auto& definition : schema::TableDefinitions()) {
    if (definition.Fields.empty()) continue;
    VELDIAG_RETURN_IF_ERROR(writeTable(engine, report.folders.blankFolder, {}, definition, false,
                                       blankFacts, 0, report.templates));
  }

  // Stays 0 for every brand table; the course loop increments it before each course folder, so
  // course folders take indexes 1, 2, 3 and so on.
  size_t folderIndex = 0;
  for (const auto& definition : tablesOfClass(schema::kBrandFolder)) {
    VELDIAG_RETURN_IF_ERROR(writeTable(
        engine, report.folders.brandFolder, report.folders.blankFolder, definition, true,
        blankFacts, tableSeed(options.seed, folderIndex, definition.Name), report.tables));
  }

  const auto courseTables = tablesOfClass(schema::kCourseFolder);
  // One quota per course folder. courseIndex walks the quotas and courseFolders together, in the
  // order sampleAreas yields the courses.
  const auto quotas = splitRows(options.rows, report.folders.courseFolders.size());
  size_t courseIndex = 0;
  for (const auto& area : sampleAreas(options.seed, options.courseCount)) {
    for (const auto& course : area.courses) {
      ++folderIndex;
      // The facts draw from their own generator, so drawing them takes no values from any table's
      // generator.
      SampleRandom factsRng(tableSeed(options.seed, folderIndex, ""));
      FolderFacts facts = courseFacts(factsRng, quotas[courseIndex]);
      facts.today = options.today;
      facts.areaId = area.areaId;
      facts.courseSlot = course.slot();
      facts.courseCode = course.record.courseCode;
      const fs::path& folder = report.folders.courseFolders[courseIndex];
      for (const auto& definition : courseTables) {
        const size_t before = report.tables.size();
        VELDIAG_RETURN_IF_ERROR(
            writeTable(engine, folder, report.folders.blankFolder, definition, true, facts,
                       tableSeed(options.seed, folderIndex, definition.Name), report.tables));
        // before indexes the entry writeTable just appended, so its count is that table's, and
        // only the four big tables add to bigTableRows.
        if (isBigTable(definition.Name)) report.bigTableRows += report.tables[before].recordCount;
      }
      ++courseIndex;
    }
  }

  // Damage is planted after every table is written, so report.tables keeps the record counts as
  // they were written.
  if (options.plantDamage) {
    auto damage = plantDamage(engine, report.folders, options.seed, options.today);
    if (!damage) return damage.status();
    report.damage = std::move(*damage);
  }
  // Every file above went to its place whole but unflushed; one flush makes them all durable.
  VELDIAG_RETURN_IF_ERROR(syncFileSystemOf(env, options.installFolder));
  return report;
}

}  // namespace veldiag::sample
