/*
 * Tests structure comparison and key evaluation against tables that the fixture creates on disk
 * through the engine, in a temporary folder. makeTable builds a layout from name, type and width
 * triples in one of two engine formats. withoutTags strips a definition's tags, so that field
 * checks can be tested apart from tag checks. Definitions come from the built-in schema by table
 * name.
 */
#include "schema/table_comparison.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "dbf/engine.h"
#include "dbf/testing/test_tables.h"
#include "platform/testing/test_env.h"
#include "platform/testing/test_folder.h"
#include "schema/schema.h"

namespace veldiag::schema {
namespace {

namespace fs = std::filesystem;

class TableComparisonTest : public ::testing::Test {
 protected:
  // One field to create: its name as stored, its type letter, and its width.
  struct F {
    const char* name;
    char type;
    int width;
  };
  std::unique_ptr<dbf::Table> makeTable(const std::string& name, const std::vector<F>& fields,
                                        bool vfp = false) {
    dbf::TableLayout layout;
    layout.format =
        vfp ? dbf::TableLayout::Format::kVisualFoxPro : dbf::TableLayout::Format::kFoxPro2;
    for (const F& f : fields)
      layout.fields.push_back(dbf::testing::fieldOf(f.name, f.type, f.width));
    auto table = m_engine.create(m_dir / (name + ".dbf"), layout);
    EXPECT_TRUE(table.isOk()) << table.status().toString();
    // A failed creation also gives nullptr, so each caller's ASSERT_TRUE stops the test.
    return table.isOk() ? std::move(table).value() : nullptr;
  }

  static TableDefinition withoutTags(TableDefinition def) {
    def.Tags.clear();
    return def;
  }

  platform::testing::TestFolder m_tree;
  // This needs m_tree to be declared above it, because members are initialised in declaration
  // order.
  const fs::path m_dir = m_tree.path();
  dbf::Engine m_engine{platform::testing::systemEnv()};
};

TEST_F(TableComparisonTest, FieldsAreComparedByNameTypeAndOptionallyWidth) {
  const TableDefinition users = withoutTags(GetTableDefinition("users"));
  static const struct {
    const char* name;
    std::vector<F> fields;
    bool vfp;
    // Expected verdicts for non-strict and strict comparison; "wider name" passes only without
    // strict width checks.
    std::optional<bool> loose;
    std::optional<bool> strict;
  } kCases[] = {
      {"exact",
       {{"USER_ID", 'C', 7}, {"USER_NAME", 'C', 20}, {"PASSWORD", 'C', 8}, {"EDIT_PSWD", 'L', 1}},
       false,
       true,
       true},
      {"reordered",
       {{"EDIT_PSWD", 'L', 1}, {"PASSWORD", 'C', 8}, {"USER_NAME", 'C', 20}, {"USER_ID", 'C', 7}},
       false,
       true,
       true},
      {"wider name",
       {{"USER_ID", 'C', 7}, {"USER_NAME", 'C', 30}, {"PASSWORD", 'C', 8}, {"EDIT_PSWD", 'L', 1}},
       false,
       true,
       false},
      {"field missing",
       {{"USER_ID", 'C', 7}, {"USER_NAME", 'C', 20}, {"PASSWORD", 'C', 8}},
       false,
       false,
       false},
      {"field extra",
       {{"USER_ID", 'C', 7},
        {"USER_NAME", 'C', 20},
        {"PASSWORD", 'C', 8},
        {"EDIT_PSWD", 'L', 1},
        {"NOTE", 'C', 5}},
       false,
       false,
       false},
      {"renamed",
       {{"USER_ID", 'C', 7}, {"USERNAME", 'C', 20}, {"PASSWORD", 'C', 8}, {"EDIT_PSWD", 'L', 1}},
       false,
       false,
       false},
      {"type differs",
       {{"USER_ID", 'N', 7}, {"USER_NAME", 'C', 20}, {"PASSWORD", 'C', 8}, {"EDIT_PSWD", 'L', 1}},
       false,
       false,
       false},
  };
  for (const auto& c : kCases) {
    // The case's index gives each case its own file, for example "u_2" for the third case.
    auto table = makeTable(std::string("u_") + std::to_string(&c - kCases), c.fields, c.vfp);
    ASSERT_TRUE(table) << c.name;
    EXPECT_EQ(TableMatchesDefinition(*table, users, false), c.loose) << c.name;
    EXPECT_EQ(TableMatchesDefinition(*table, users, true), c.strict) << c.name;
  }
}

TEST_F(TableComparisonTest, IntegerAndMemoVariantsMatchTheirDefinitionTypes) {
  // questype: quest_id C7, type N2, media_type N2, taxonomy N2; an I field counts as N.
  auto table = makeTable(
      "questype",
      {{"QUEST_ID", 'C', 7}, {"TYPE", 'I', 4}, {"MEDIA_TYPE", 'N', 2}, {"TAXONOMY", 'N', 2}},
      /*vfp=*/true);
  ASSERT_TRUE(table);
  const TableDefinition def = withoutTags(GetTableDefinition("questype"));
  EXPECT_EQ(TableMatchesDefinition(*table, def, false), true);
  // Strict mode compares widths: 4 against 2 fails, even though the types matched.
  EXPECT_EQ(TableMatchesDefinition(*table, def, true), false);  // I is 4 wide, N(2) listed
}

TEST_F(TableComparisonTest, NoVerdictForUnknownOrObsoleteDefinitions) {
  auto table = makeTable("t", {{"TABLE", 'C', 8}, {"RECORD_ID", 'C', 7}});
  ASSERT_TRUE(table);
  // A default definition has an empty Name, which gives nullopt before any field is read.
  EXPECT_EQ(TableMatchesDefinition(*table, TableDefinition{}, false), std::nullopt);
  // These schema entries must be deprecated or nameless, since only those give nullopt whatever
  // the table holds.
  EXPECT_EQ(TableMatchesDefinition(*table, GetTableDefinition("brandcontrol"), false),
            std::nullopt);
  EXPECT_EQ(TableMatchesDefinition(*table, GetTableDefinition("topic"), true), std::nullopt);
}

// The fields match, but the table has no tags, so the first tag the full definition lists fails
// the comparison.
TEST_F(TableComparisonTest, AListedTagTheTableLacksFailsTheComparison) {
  auto table = makeTable(
      "users",
      {{"USER_ID", 'C', 7}, {"USER_NAME", 'C', 20}, {"PASSWORD", 'C', 8}, {"EDIT_PSWD", 'L', 1}});
  ASSERT_TRUE(table);
  EXPECT_EQ(TableMatchesDefinition(*table, GetTableDefinition("users"), false), false);
}

// The expected text shows SESQUES_ID followed by STUDENT_ID, each 7 wide with blanks kept. For
// example, "12" with an empty SESQUES_ID gives 7 blanks, then "12", then 5 blanks.
TEST_F(TableComparisonTest, KeyValueEvaluatesTheKeyTagForTheCurrentRecord) {
  auto table = makeTable(
      "sesresults",
      {{"STUDENT_ID", 'C', 7}, {"ANSWER", 'C', 1}, {"SESQUES_ID", 'C', 7}, {"TIME", 'N', 20}});
  ASSERT_TRUE(table);
  static const struct {
    const char* student;
    const char* sesques;
    const char* expected;
  } kRows[] = {
      {"0000012", "0000345", "00003450000012"},
      {"12", "", "       12     "},
      {"", "", "              "},
  };
  for (const auto& row : kRows) {
    // Each row is blanked before assignment, so an empty text leaves all 7 characters as blanks.
    ASSERT_EQ(table->appendStart(false), dbf::kOk);
    table->blank();
    table->field("student_id")->assignText(row.student);
    table->field("sesques_id")->assignText(row.sesques);
    ASSERT_EQ(table->append(), dbf::kOk);
  }
  const TableDefinition def = GetTableDefinition("sesresults");
  // The evaluator is built after the rows are appended, and the layout never changes afterwards,
  // which is what its precondition requires.
  KeyEvaluator evaluator(def, *table);
  ASSERT_EQ(table->top(), dbf::kOk);
  for (const auto& row : kRows) {
    EXPECT_EQ(KeyValue(def, *table, "<null>"), row.expected);
    // The per-call and parse-once paths must agree on every row.
    EXPECT_EQ(evaluator.value(*table, "<null>"), row.expected);
    // Moves to the next record, so both paths read the row that kRows lists next.
    table->skip(1);
  }
}

// Covers each of the three non-key outcomes: no key name, an expression that does not parse, and a
// key name no tag carries.
TEST_F(TableComparisonTest, KeyValueDefaultsAndFailures) {
  auto table =
      makeTable("attributes", {{"ATTR_KEY", 'C', 20}, {"NAME", 'C', 64}, {"TYPE", 'N', 4}});
  ASSERT_TRUE(table);
  // No key name: the default comes back unchanged.
  EXPECT_EQ(KeyValue(GetTableDefinition("attributes"), *table, "<null>"), "<null>");
  EXPECT_TRUE(KeyEvaluator(GetTableDefinition("attributes"), *table).computable());
  // A key expression naming a field the table lacks does not parse: empty text.
  EXPECT_EQ(KeyValue(GetTableDefinition("users"), *table, "<null>"), "");
  EXPECT_FALSE(KeyEvaluator(GetTableDefinition("users"), *table).computable());
  // A key name no tag carries: empty text.
  TableDefinition def = GetTableDefinition("attributes");
  def.KeyName = "nosuchtag";
  EXPECT_EQ(KeyValue(def, *table, "<null>"), "");
  EXPECT_FALSE(KeyEvaluator(def, *table).computable());
}

}  // namespace
}  // namespace veldiag::schema
