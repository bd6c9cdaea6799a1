/*
 * Checks the built-in schema: case-blind lookup, the empty definition for unknown names, the count
 * and order of the list, type-letter matching, and the consistency rules that the hand-written
 * table data must keep.
 */
#include "schema/schema.h"

#include <gtest/gtest.h>

#include <set>

#include "base/text.h"

namespace veldiag::schema {
namespace {

// Matching is exact apart from letter case. A trailing space finds nothing, and "" finds nothing
// because no definition has an empty name.
TEST(SchemaTest, LookupIgnoresLetterCase) {
  static const struct {
    const char* query;
    const char* expectedName;
  } kCases[] = {
      {"USERS", "users"},       {"Users", "users"},
      {"users", "users"},       {"StanQues", "StanQues"},
      {"stanques", "StanQues"}, {"SESRESULTS", "sesresults"},
      {"backup", ""},           {"", ""},
      {"users ", ""},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(GetTableDefinition(c.query).Name, c.expectedName) << c.query;
  }
}

// A name that merely contains a table name is not a match.
TEST(SchemaTest, UnknownTableGivesTheEmptyDefinition) {
  TableDefinition def = GetTableDefinition("Copy of users");
  EXPECT_TRUE(def.Name.empty());
  EXPECT_TRUE(def.Fields.empty());
  EXPECT_TRUE(def.Tags.empty());
  EXPECT_EQ(def.Location, kNoLocation);
  EXPECT_FALSE(def.Deprecated);
  EXPECT_FALSE(def.SkipChecks);
}

TEST(SchemaTest, ListHoldsEveryDefinitionOnceInBuiltinOrder) {
  EXPECT_EQ(TableDefinitions().size(), 37u);
  EXPECT_EQ(TableDefinitions().front().Name, "status");
  EXPECT_EQ(TableDefinitions().back().Name, "templates");
}

// Only I/N and X/M fold together. Case still matters, so "c" and "C" differ.
TEST(SchemaTest, FieldTypesMatch) {
  static const struct {
    const char* a;
    const char* b;
    bool expected;
  } kCases[] = {
      {"N", "N", true},  {"I", "N", true},  {"N", "I", true}, {"X", "M", true},  {"M", "X", true},
      {"C", "M", false}, {"C", "N", false}, {"D", "D", true}, {"L", "C", false}, {"c", "C", false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(FieldTypesMatch(c.a, c.b), c.expected) << c.a << " vs " << c.b;
  }
}

// Guards the hand-written data against slips: names unique, widths fit their types, each key
// name names one of the table's own tags, flags only where the product has them.
TEST(SchemaTest, DefinitionsAreConsistent) {
  std::set<std::string> names;
  for (const TableDefinition& def : TableDefinitions()) {
    SCOPED_TRACE(def.Name);
    // Names must be unique ignoring case, or the case-blind lookup would only ever find the first
    // of them.
    EXPECT_TRUE(names.insert(toLower(def.Name)).second);
    std::set<std::string> fieldNames;
    for (const FieldDefinition& f : def.Fields) {
      EXPECT_TRUE(fieldNames.insert(f.Name).second) << f.Name;
      // Field names must be lower case and at most 10 characters.
      EXPECT_LE(f.Name.size(), 10u) << f.Name;
      EXPECT_EQ(f.Name, toLower(f.Name));
      switch (f.Type) {
        case 'L':
          EXPECT_EQ(f.Width, 1) << f.Name;
          break;
        case 'D':
          EXPECT_EQ(f.Width, 8) << f.Name;
          break;
        case 'M':
          EXPECT_TRUE(f.Width == 4 || f.Width == 10) << f.Name;
          break;
        case 'C':
          EXPECT_TRUE(f.Width >= 1 && f.Width <= 254) << f.Name;
          break;
        case 'N':
          EXPECT_TRUE(f.Width >= 1 && f.Width <= 20) << f.Name;
          break;
        default:
          ADD_FAILURE() << "type " << f.Type << " of " << f.Name;
      }
    }
    for (const TagDefinition& t : def.Tags) {
      EXPECT_TRUE(t.Unique == 0 || t.Unique == 15 || t.Unique == 25) << t.Name;
      EXPECT_TRUE(t.Filter.empty());
      EXPECT_EQ(t.Descending, 0);
    }
    if (!def.KeyName.empty()) {
      int carriers = 0;
      // Tag names are lower-cased before the compare, so key "sesquesstu" matches tag
      // "SESQUESSTU". Exactly one tag may carry the key.
      for (const TagDefinition& t : def.Tags) carriers += (toLower(t.Name) == def.KeyName);
      EXPECT_EQ(carriers, 1) << "key " << def.KeyName;
    }
    // brandcontrol is the one deprecated table that keeps fields and a brand folder, so it falls
    // to the located-table branch.
    if (def.Deprecated && def.Name != "brandcontrol") {
      EXPECT_TRUE(def.Fields.empty());
      EXPECT_EQ(def.Location, kNoLocation);
    } else {
      EXPECT_TRUE(def.Location == kBrandFolder || def.Location == kCourseFolder);
    }
  }
}

// Pins the flags and folders that the checks rely on, table by table.
TEST(SchemaTest, TablesTheChecksTreatSpecially) {
  for (const char* name : {"mathanswers", "mathtemplates", "racesettings"}) {
    EXPECT_TRUE(GetTableDefinition(name).SkipChecks) << name;
  }
  EXPECT_TRUE(GetTableDefinition("brandcontrol").Deprecated);
  EXPECT_EQ(GetTableDefinition("brandcontrol").Location, kBrandFolder);
  EXPECT_EQ(GetTableDefinition("users").Location, kBrandFolder);
  EXPECT_EQ(GetTableDefinition("exams").Location, kCourseFolder);
  EXPECT_EQ(GetTableDefinition("sesresults").KeyName, "sesquesstu");
  EXPECT_TRUE(GetTableDefinition("attributes").KeyName.empty());
}

}  // namespace
}  // namespace veldiag::schema
