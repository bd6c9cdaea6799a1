/*
 * Tests the sample writer against the engine, the schema and an independent dbf reader. Most tests
 * share one installation, which the fixture writes once per suite under an in-memory test folder.
 * A second, undamaged installation with another seed and no big-table rows is written lazily, only
 * when a test first needs it. Tests that expect sound tables skip those named in the damage list,
 * and PlantedDamage checks those tables separately. Two plain tests cover row splitting and table
 * blueprints without writing an installation.
 */
#include "sample/sample_installation.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>

#include "base/text.h"
#include "courses/course_dat.h"
#include "courses/marked_text.h"
#include "dbf/engine.h"
#include "dbf/table_dump.h"
#include "dbf/table_verify.h"
#include "platform/testing/test_env.h"
#include "platform/testing/test_folder.h"
#include "sample/row_quota.h"
#include "sample/table_blueprint.h"
#include "schema/schema.h"

namespace veldiag::sample {
namespace {

namespace fs = std::filesystem;
using std::chrono::year;

using platform::testing::readBytes;

// Every regular file below folder, by its path relative to folder, with its bytes.
std::map<std::string, std::string> filesBelow(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) {
      // Keys use generic separators relative to the root, so the same file has the same key in two
      // installations, e.g. "Databases/<folder>/users.dbf".
      files[fs::relative(entry.path(), folder).generic_string()] = readBytes(entry.path());
    }
  }
  return files;
}

// Runs a command and gives its exit code and standard output.
std::pair<int, std::string> runCommand(const std::string& command) {
  std::string out;
  // Standard error is not captured; a command that must stay quiet redirects it itself, as the
  // dbfread probe does.
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return {-1, out};
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  const int status = ::pclose(pipe);
  // Gives -1 when popen fails or the command did not exit normally, e.g. when it was killed by a
  // signal.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

// Writing an installation costs seconds (the engine syncs every table it writes), so most tests
// share one: seed 7, 1999 big-table rows, damage planted. Tests that look at undamaged tables skip
// the ones the damage list names.
class SampleInstallationTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Freed in TearDownTestSuite in reverse order; every install folder, the lazily written one
    // included, lives under s_root.
    s_folder = new platform::testing::TestFolder(platform::testing::TestFolder::Backing::kMemory);
    s_root = s_folder->path();
    s_options = new SampleOptions(options("shared", kSharedRows, kSharedSeed));
    s_options->plantDamage = true;
    s_report = new SampleReport(write(*s_options));
  }
  static void TearDownTestSuite() {
    delete s_report;
    delete s_options;
    delete s_folder;
  }

  static constexpr uint64_t kSharedRows = 1999;
  static constexpr uint64_t kSharedSeed = 7;

  static SampleOptions options(const std::string& name, uint64_t rows, uint64_t seed) {
    SampleOptions o;
    o.installFolder = s_root / name;
    o.rows = rows;
    o.seed = seed;
    // A fixed date, so the dated headers and records match on every run, which
    // SameSeedGivesTheSameBytes relies on.
    o.today = year(2026) / 12 / 12;
    o.cipherKey = courses::courseCipherKey(platform::testing::systemEnv().settings());
    return o;
  }

  static SampleReport write(const SampleOptions& o) {
    auto report = writeSampleInstallation(platform::testing::systemEnv(), o);
    // A failed write records a test failure and yields an empty report, so later checks fail on
    // missing content instead of reading a failed Result.
    EXPECT_TRUE(report.isOk()) << report.status().message();
    return report.isOk() ? std::move(*report) : SampleReport{};
  }

  // An undamaged installation of another seed without big-table rows, written on first use.
  static const SampleReport& otherSeedNoRows() {
    // A function-local static, so this installation is written at most once, by whichever test
    // first asks for it. With rows 0, the four big tables stay empty.
    static const SampleReport report = write(options("other", 0, kSharedSeed + 1));
    return report;
  }

  // Compares whole paths, so only the damaged file itself is skipped and the other files in its
  // folder are still checked.
  static bool isDamaged(const fs::path& path) {
    for (const auto& d : s_report->damage) {
      if (d.path == path) return true;
    }
    return false;
  }

  static inline platform::testing::TestFolder* s_folder = nullptr;
  static inline fs::path s_root;
  static inline SampleOptions* s_options = nullptr;
  static inline SampleReport* s_report = nullptr;
};

TEST(RowQuotaTest, SharesAddUpForEveryCount) {
  static const struct {
    uint64_t rows;
    size_t courses;
  } kCases[] = {{0, 3}, {1, 3}, {2, 1}, {99, 7}, {2000, 9}, {10000001, 13}};
  for (const auto& c : kCases) {
    const auto quotas = splitRows(c.rows, c.courses);
    ASSERT_EQ(quotas.size(), c.courses);
    uint64_t total = 0;
    for (const auto& q : quotas) total += q.total();
    EXPECT_EQ(total, c.rows) << c.rows << " over " << c.courses;
    // The subtraction is unsigned, so this also fails when the first share is smaller than the
    // last.
    EXPECT_LE(quotas.front().total() - quotas.back().total(), 1u) << c.rows;
  }
  // Zero courses give no quotas at all, even when there are rows to spread.
  EXPECT_TRUE(splitRows(50, 0).empty());
}

TEST(TableBlueprintTest, FormatFollowsTheMemoWidths) {
  static const struct {
    const char* table;
    dbf::TableLayout::Format format;
  } kCases[] = {
      {"users", dbf::TableLayout::Format::kFoxPro2},                // no memo
      {"quests", dbf::TableLayout::Format::kFoxPro2},               // memo width 10
      {"memoattributes", dbf::TableLayout::Format::kVisualFoxPro},  // memo width 4
      {"mathanswers", dbf::TableLayout::Format::kVisualFoxPro},     // both widths
  };
  for (const auto& c : kCases) {
    const auto definition = schema::GetTableDefinition(c.table);
    auto blueprint = tableBlueprintFor(definition);
    ASSERT_TRUE(blueprint.isOk()) << c.table;
    EXPECT_EQ(blueprint->layout.format, c.format) << c.table;
    ASSERT_EQ(blueprint->layout.tags.size(), definition.Tags.size()) << c.table;
    for (size_t i = 0; i < definition.Tags.size(); ++i) {
      const auto& tag = blueprint->layout.tags[i];
      EXPECT_EQ(tag.name, definition.Tags[i].Name) << c.table;
      EXPECT_EQ(tag.expression, definition.Tags[i].Expression) << c.table;
      EXPECT_EQ(tag.uniqueCode, definition.Tags[i].Unique) << c.table;
      // The blueprint marks a tag descending only when the schema's Descending value is 10.
      EXPECT_EQ(tag.isDescending, definition.Tags[i].Descending == 10) << c.table;
    }
  }
  // When no blueprint can be built for a table, as for topic, the result is an error rather than a
  // layout.
  EXPECT_FALSE(tableBlueprintFor(schema::GetTableDefinition("topic")).isOk());
}

TEST_F(SampleInstallationTest, EveryTableOpensWithTheSchemaLayout) {
  const SampleReport& report = *s_report;
  dbf::Engine engine(platform::testing::systemEnv());
  std::vector<WrittenTable> all = report.templates;
  all.insert(all.end(), report.tables.begin(), report.tables.end());
  ASSERT_FALSE(report.tables.empty());
  for (const auto& written : all) {
    if (isDamaged(written.path)) continue;
    SCOPED_TRACE(written.path.string());
    auto table = engine.open(written.path);
    ASSERT_NE(table, nullptr) << engine.lastFailure().message();
    EXPECT_EQ(table->recCount(), written.recordCount);
    const auto definition = schema::GetTableDefinition(written.path.stem().string());
    ASSERT_EQ(size_t(table->numFields()), definition.Fields.size());
    bool hasWideMemo = false, hasNarrowMemo = false;
    for (size_t i = 0; i < definition.Fields.size(); ++i) {
      const auto& expected = definition.Fields[i];
      const dbf::FieldInfo& actual = table->fields()[i];
      EXPECT_EQ(toLower(actual.name), expected.Name);
      EXPECT_EQ(actual.type, expected.Type) << expected.Name;
      EXPECT_EQ(actual.length, expected.Width) << expected.Name;
      // The memo widths decide the version byte checked below: a width-4 memo is the narrow kind,
      // and any other memo width is the wide kind.
      if (expected.Type == 'M') (expected.Width == 4 ? hasNarrowMemo : hasWideMemo) = true;
    }
    const uint8_t version = table->header().header.version;
    // A narrow memo decides the byte even when a wide one is also present, as in the mathanswers
    // case of the blueprint test.
    if (hasNarrowMemo) {
      EXPECT_EQ(version, 0x30);
    } else {
      EXPECT_EQ(version, hasWideMemo ? 0xF5 : 0x03);
    }
    // The production index holds every tag of the schema, and the engine's whole-table verify
    // (header, memo pointers, every tag against every record) finds nothing.
    if (!definition.Tags.empty()) {
      EXPECT_TRUE(table->header().header.hasIndexFlag());
      const auto tags = table->tags();
      ASSERT_EQ(tags.size(), definition.Tags.size());
      for (size_t i = 0; i < tags.size(); ++i) {
        // The index stores ten characters of a name.
        EXPECT_TRUE(equalsIgnoreCase(tags[i]->name(), definition.Tags[i].Name.substr(0, 10)))
            << tags[i]->name();
        EXPECT_EQ(tags[i]->info().uniqueCode, definition.Tags[i].Unique) << tags[i]->name();
        EXPECT_EQ(tags[i]->info().isDescending, definition.Tags[i].Descending != 0)
            << tags[i]->name();
      }
    }
    const dbf::TableVerdict verdict = dbf::verifyTable(*table);
    for (const auto& fault : verdict.tableFaults) ADD_FAILURE() << fault;
    for (const auto& tag : verdict.tags) {
      for (const auto& fault : tag.faults) ADD_FAILURE() << tag.name << ": " << fault;
      // The one-key-per-record check runs only when the verdict reports exactly as many tags as
      // the schema defines.
      if (definition.Tags.size() == verdict.tags.size()) {
        EXPECT_EQ(tag.keyCount, written.recordCount) << tag.name << ": one key per record";
      }
    }
    EXPECT_TRUE(verdict.isSound());
    // Every record reads, memo texts included.
    for (int rc = table->top(); rc == dbf::kOk; rc = table->skip()) {
      for (int f = 1; f <= table->numFields(); ++f) {
        if (table->field(f)->type() != 'M') continue;
        std::string text;
        EXPECT_EQ(table->field(f)->memoRead(&text), dbf::kOk) << table->recNo();
      }
    }
  }
  // A template of every table with fields, and only those.
  size_t withFields = 0;
  // Deprecated tables count too, since the writer makes a template for every table with fields.
  for (const auto& d : schema::TableDefinitions()) withFields += d.Fields.empty() ? 0 : 1;
  EXPECT_EQ(report.templates.size(), withFields);
  for (const auto& t : report.templates) EXPECT_EQ(t.recordCount, 0u) << t.path;
}

TEST_F(SampleInstallationTest, BigTablesHoldExactlyTheRowsAskedFor) {
  const SampleReport& empty = otherSeedNoRows();
  static const struct {
    const char* name;
    const SampleReport* report;
    uint64_t rows;
  } kCases[] = {{"no rows", &empty, 0}, {"shared", s_report, kSharedRows}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.report->bigTableRows, c.rows);
    dbf::Engine engine(platform::testing::systemEnv());
    uint64_t counted = 0;
    for (const auto& folder : c.report->folders.courseFolders) {
      // Every course folder must hold all four tables, even when no rows were asked for.
      for (const char* name : {"quests", "examques", "sesquests", "sesresults"}) {
        auto table = engine.open(folder / (std::string(name) + ".dbf"));
        ASSERT_NE(table, nullptr) << engine.lastFailure().message();
        counted += table->recCount();
      }
    }
    EXPECT_EQ(counted, c.rows);
  }
}

TEST_F(SampleInstallationTest, SameSeedGivesTheSameBytes) {
  SampleOptions again = options("again", kSharedRows, kSharedSeed);
  again.plantDamage = true;
  // Same seed, rows and damage as the shared installation, in a folder of its own; only the folder
  // name differs.
  write(again);
  (void)otherSeedNoRows();
  const auto a = filesBelow(s_options->installFolder);
  const auto b = filesBelow(again.installFolder);
  // veldrin.ini names its own folder; everything else is identical, damage included.
  ASSERT_EQ(a.size(), b.size());
  for (const auto& [name, bytes] : a) {
    if (name == "veldrin.ini") continue;
    ASSERT_TRUE(b.count(name)) << name;
    EXPECT_TRUE(bytes == b.at(name)) << name;
  }
  const auto c = filesBelow(s_root / "other");
  // A different seed must change at least this users table.
  EXPECT_NE(a.at("Databases/Quenvale/users.dbf"), c.at("Databases/Quenvale/users.dbf"));
}

TEST_F(SampleInstallationTest, ContentLooksLikeASchoolsData) {
  const SampleReport& report = *s_report;
  dbf::Engine engine(platform::testing::systemEnv());
  auto users = engine.open(report.folders.brandFolder / "users.dbf");
  ASSERT_NE(users, nullptr);
  ASSERT_EQ(users->top(), dbf::kOk);
  // The first user record is the administrator, holding the first seven-digit id.
  EXPECT_EQ(std::string(users->field("user_id")->raw()), "0000001");
  EXPECT_EQ(std::string(trimBlanks(users->field("user_name")->raw())), "admin");

  // Each flag must turn true somewhere across all course folders, so the quest texts include
  // empty, short and long multi-line ones.
  bool sawEmpty = false, sawShort = false, sawLongWithLineEnds = false;
  std::set<std::string> examIds;
  for (const auto& folder : report.folders.courseFolders) {
    auto quests = engine.open(folder / "quests.dbf");
    ASSERT_NE(quests, nullptr);
    for (int rc = quests->top(); rc == dbf::kOk; rc = quests->skip()) {
      const std::string text = quests->field("question")->memoText();
      sawEmpty |= text.empty();
      sawShort |= !text.empty() && text.size() < 200;
      sawLongWithLineEnds |= text.size() > 2048 && text.find("\r\n") != std::string::npos;
      EXPECT_EQ(quests->field("quest_id")->raw().size(), 7u);
    }
    // Quests are read in every folder, but exams only where the damage left them alone.
    if (isDamaged(folder / "exams.dbf")) continue;
    auto exams = engine.open(folder / "exams.dbf");
    ASSERT_NE(exams, nullptr);
    for (int rc = exams->top(); rc == dbf::kOk; rc = exams->skip()) {
      const std::string id(exams->field("exam_id")->raw());
      EXPECT_TRUE(id.size() == 7 && id.find_first_not_of("0123456789") == std::string::npos) << id;
      EXPECT_NE(trimBlanks(exams->field("date")->raw()), "");
      // Each id is prefixed with its folder, so equal ids in different courses count separately.
      examIds.insert(folder.string() + id);
    }
  }
  EXPECT_TRUE(sawEmpty);
  EXPECT_TRUE(sawShort);
  EXPECT_TRUE(sawLongWithLineEnds);
  EXPECT_FALSE(examIds.empty());
}

TEST_F(SampleInstallationTest, EveryCourseDatDecodesToItsCourse) {
  const SampleReport& report = *s_report;
  auto cipher = courses::CourseCipher::create(
      courses::courseCipherKey(platform::testing::systemEnv().settings()));
  ASSERT_TRUE(cipher.isOk());
  size_t index = 0;
  // Called with the seed alone because the shared options leave courseCount at 0, so this yields
  // the courses in the order the writer gave the course folders.
  for (const auto& area : sampleAreas(kSharedSeed)) {
    for (const auto& course : area.courses) {
      ASSERT_LT(index, report.folders.courseFolders.size());
      const fs::path folder = report.folders.courseFolders[index++];
      auto decoded = courses::decodeCourseDatFile(readBytes(folder / "course.dat"), *cipher);
      ASSERT_TRUE(decoded.isOk()) << folder;
      EXPECT_EQ(decoded->version, courses::kCourseDatVersion);
      EXPECT_TRUE(decoded->blockDecoded) << folder;
      EXPECT_EQ(decoded->record, course.record) << folder;
      EXPECT_NE(readBytes(folder / "course.ini").find("CourseID=" + std::to_string(course.slot())),
                std::string::npos);
    }
  }
  // Every course folder was matched to exactly one course.
  EXPECT_EQ(index, report.folders.courseFolders.size());
}

TEST_F(SampleInstallationTest, IniNamesTheDatabasesAsAWindowsPath) {
  const SampleOptions& o = *s_options;
  const std::string ini = readBytes(o.installFolder / "veldrin.ini");
  // Built the way wineStylePath builds it for a host path without a root name, followed by a CRLF
  // line end.
  const std::string expected =
      "DatabasesPath=Z:" + replaceAll((o.installFolder / "Databases").generic_string(), "/", "\\") +
      "\r\n";
  EXPECT_NE(ini.find(expected), std::string::npos) << ini;
}

TEST_F(SampleInstallationTest, RefusesAFolderThatHoldsAnything) {
  auto o = options("busy", 10, 1);
  fs::create_directories(o.installFolder);
  { std::ofstream(o.installFolder / "notes.txt") << "keep me"; }
  auto report = writeSampleInstallation(platform::testing::systemEnv(), o);
  ASSERT_FALSE(report.isOk());
  EXPECT_EQ(report.status().code(), StatusCode::kInvalidArgument);
  EXPECT_EQ(readBytes(o.installFolder / "notes.txt"), "keep me");
  // Nothing was added beside the existing file.
  EXPECT_EQ(filesBelow(o.installFolder).size(), 1u);

  auto badKey = options("badkey", 10, 1);
  // A key the cipher rejects. The folder does not exist yet, so the empty check passes, and the
  // key check must stop the run before veldrin.ini is written.
  badKey.cipherKey = "short";
  EXPECT_FALSE(writeSampleInstallation(platform::testing::systemEnv(), badKey).isOk());
  EXPECT_FALSE(fs::exists(badKey.installFolder / "veldrin.ini"));
}

TEST_F(SampleInstallationTest, PlantedDamageIsWhereTheListSays) {
  const SampleReport& report = *s_report;
  std::set<DamageKind> kinds;
  dbf::Engine engine(platform::testing::systemEnv());
  for (const auto& damage : report.damage) {
    SCOPED_TRACE(std::string(damageKindName(damage.kind)) + " " + damage.path.string());
    // insert returns false in second when the kind was already seen, so each kind may be planted
    // only once.
    EXPECT_TRUE(kinds.insert(damage.kind).second) << "planted twice";
    ASSERT_TRUE(fs::exists(damage.path));
    const fs::path folder = damage.path.parent_path();
    auto table = engine.open(damage.path);
    switch (damage.kind) {
      case DamageKind::kObsoleteTable:
      case DamageKind::kObsoleteStatusTable:
        EXPECT_TRUE(schema::GetTableDefinition(damage.path.stem().string()).Deprecated);
        // Only the plain obsolete table still opens; the status variant must not open.
        EXPECT_EQ(table != nullptr, damage.kind == DamageKind::kObsoleteTable);
        break;
      case DamageKind::kUnknownTable:
      case DamageKind::kCopyOfTable:
        // An empty Name means the schema does not know the table.
        EXPECT_EQ(schema::GetTableDefinition(damage.path.stem().string()).Name, "");
        EXPECT_NE(table, nullptr);
        EXPECT_EQ(damage.kind == DamageKind::kCopyOfTable,
                  toLower(damage.path.filename().string()).find("copy") != std::string::npos);
        break;
      case DamageKind::kWrongLocation:
        EXPECT_NE(table, nullptr);
        // The table sits in a course folder, which is marked by course.ini, while the schema
        // places users in the brand folder.
        EXPECT_TRUE(fs::exists(folder / "course.ini"));
        EXPECT_EQ(schema::GetTableDefinition("users").Location, schema::kBrandFolder);
        break;
      case DamageKind::kMissingTag: {
        ASSERT_NE(table, nullptr) << engine.lastFailure().message();
        const auto& defined = schema::GetTableDefinition(damage.path.stem().string()).Tags;
        size_t missing = 0;
        for (const auto& tag : defined) missing += table->tag(tag.Name) ? 0 : 1;
        EXPECT_EQ(missing, 1u);
        EXPECT_EQ(table->tags().size(), defined.size() - 1);
        // Removing the tag must leave the table otherwise sound, with no .veldiag-scratch folder
        // left behind.
        EXPECT_TRUE(dbf::verifyTable(*table).isSound()) << "only the tag is missing";
        EXPECT_FALSE(fs::exists(folder / ".veldiag-scratch"));
        break;
      }
      case DamageKind::kBlankKeyRows: {
        ASSERT_NE(table, nullptr);
        ASSERT_FALSE(damage.recordNumbers.empty());
        for (uint32_t record : damage.recordNumbers) {
          ASSERT_EQ(table->go(record), dbf::kOk);
          const auto key = trimBlanks(table->field("exam_id")->raw());
          // A key counts as blank when, after trimming, the exam_id is empty or "0".
          EXPECT_TRUE(key.empty() || key == "0") << record;
        }
        // Only the planted records are blank.
        size_t blank = 0;
        for (int rc = table->top(); rc == dbf::kOk; rc = table->skip()) {
          const auto key = trimBlanks(table->field("exam_id")->raw());
          // Counts every blank key in the table, so any blank record outside the planted list
          // makes the totals differ.
          blank += key.empty() || key == "0";
        }
        EXPECT_EQ(blank, damage.recordNumbers.size());
        EXPECT_EQ(damage.expectedProblem, "Blank row(s) found in table");
        break;
      }
      case DamageKind::kWrongRecordCount:
      case DamageKind::kTruncatedRecord:
      case DamageKind::kGarbledHeader:
        // For these kinds, the damage list must also report that the table is rebuilt when opened.
        EXPECT_EQ(table, nullptr) << "the engine must refuse it";
        EXPECT_TRUE(damage.isRebuiltAtOpen);
        EXPECT_EQ(damage.expectedProblem, "") << "the rebuilt table shows no row";
        break;
      case DamageKind::kHiddenTable:
        EXPECT_TRUE(startsWith(damage.path.filename().string(), "."));
        EXPECT_EQ(damage.expectedProblem, "");
        break;
      case DamageKind::kTableInHiddenFolder:
        EXPECT_TRUE(startsWith(folder.filename().string(), "."));
        EXPECT_EQ(damage.expectedProblem, "");
        break;
      case DamageKind::kGarbledSkippedTable:
        EXPECT_TRUE(schema::GetTableDefinition(damage.path.stem().string()).SkipChecks);
        // The file must differ from the blank mathanswers template, so the garbling really changed
        // its bytes.
        EXPECT_NE(readBytes(damage.path),
                  readBytes(report.folders.blankFolder / "mathanswers.dbf"));
        break;
    }
  }
  EXPECT_EQ(kinds.size(), 13u) << "one case of every kind";

  // Every table the damage left alone still opens with its records.
  std::set<fs::path> damaged;
  for (const auto& d : report.damage) damaged.insert(d.path);
  for (const auto& written : report.tables) {
    // Compared with the counts recorded before damage, so planting must not change any table it
    // does not list.
    if (damaged.count(written.path)) continue;
    auto table = engine.open(written.path);
    ASSERT_NE(table, nullptr) << written.path << ": " << engine.lastFailure().message();
    EXPECT_EQ(table->recCount(), written.recordCount) << written.path;
  }
}

// An independent reader (python3-dbfread, run as a black box through tests/peers/dump_peer.py)
// sees the same records, memo texts included, in every table of a course and of the brand.
TEST_F(SampleInstallationTest, AnIndependentReaderSeesTheSameRecords) {
  // Probes the same interpreter the test runs, so the test skips rather than fails where dbfread
  // is missing.
  if (runCommand("/usr/bin/python3 -c 'import dbfread' 2>/dev/null").first != 0) {
    GTEST_SKIP() << "python3-dbfread is not installed for /usr/bin/python3";
  }
  const char* source = std::getenv("VELDIAG_SOURCE_DIR");
  // Without VELDIAG_SOURCE_DIR, the script is looked for relative to the working folder.
  const std::string script = std::string(source ? source : ".") + "/tests/peers/dump_peer.py";
  const fs::path course = s_report->folders.courseFolders.back();
  size_t compared = 0;
  for (const auto& written : s_report->tables) {
    const fs::path folder = written.path.parent_path();
    // Only undamaged tables of the last course folder and of the brand folder are compared.
    if (isDamaged(written.path) || (folder != course && folder != s_report->folders.brandFolder)) {
      continue;
    }
    SCOPED_TRACE(written.path.string());
    const auto [code, peer] =
        runCommand("/usr/bin/python3 '" + script + "' '" + written.path.string() + "'");
    ASSERT_EQ(code, 0);
    dbf::Engine engine(platform::testing::systemEnv());
    auto table = engine.open(written.path);
    ASSERT_NE(table, nullptr);
    std::string ours;
    // Our dump must report no problems and match the peer's output byte for byte.
    const auto result = dbf::dumpTable(*table, [&](std::string_view s) { ours += s; });
    EXPECT_TRUE(result.problems.empty());
    EXPECT_TRUE(ours == peer) << "ours:\n"
                              << ours.substr(0, 2000) << "\npeer:\n"
                              << peer.substr(0, 2000);
    ++compared;
  }
  // Fails when too few tables were compared.
  EXPECT_GT(compared, 20u) << "the course and brand tables were all compared";
}

}  // namespace
}  // namespace veldiag::sample
