// Every tag of the product's built-in table definitions (names as listed, key lengths and types
// as their expressions give them, uniqueness codes 0/15/25): each table's index is built from
// records, reopened, found by the listed names, walked against the sorted model, kept up by
// single inserts and removals, and passes the structural check.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "dbf/cdx/cdx_file.h"
#include "dbf/cdx/index_builder.h"
#include "dbf/cdx/key_encoding.h"
#include "dbf/cdx/tag_cursor.h"
#include "platform/testing/test_env.h"
#include "platform/testing/test_folder.h"

namespace veldiag::dbf::cdx {

using platform::testing::systemEnv;
using platform::testing::TestFolder;
namespace {

struct ProductTag {
  const char* table;
  const char* name;
  const char* expression;
  uint16_t keyLength;
  KeyType type;
  int uniqueCode;
};

const ProductTag kProductTags[] = {
    {"brandcontrol", "TABLE", "table", 8, KeyType::kCharacter, 0},
    {"rftables", "TABLE_ID", "table_id", 7, KeyType::kCharacter, 0},
    {"users", "EDIT_PSWD", "edit_pswd", 1, KeyType::kLogical, 0},
    {"users", "PASSWORD", "password", 8, KeyType::kCharacter, 0},
    {"users", "USER_ID", "user_id", 7, KeyType::kCharacter, 0},
    {"users", "USER_NAME", "user_name", 20, KeyType::kCharacter, 0},
    {"users", "USER_PSWD", "user_name+password", 28, KeyType::kCharacter, 0},
    {"userpermissions", "USER_ID", "user_id", 7, KeyType::kCharacter, 0},
    {"userpermissions", "USERPERM", "user_id+perm_type+perm_id", 22, KeyType::kCharacter, 0},
    {"attributes", "Name", "name", 64, KeyType::kCharacter, 0},
    {"attributes", "ATTR_KEY", "attr_key", 20, KeyType::kCharacter, 15},
    {"charattributes", "ATTR_KEY", "attr_key", 20, KeyType::kCharacter, 0},
    {"charattributes", "ROW", "table_name+table_id", 60, KeyType::kCharacter, 0},
    {"charattributes", "TABLE_NAME", "table_name", 20, KeyType::kCharacter, 0},
    {"charattributes", "PRIMARYKEY", "table_name+table_id+attr_key", 80, KeyType::kCharacter, 15},
    {"memoattributes", "ATTR_KEY", "attr_key", 20, KeyType::kCharacter, 0},
    {"memoattributes", "ROW", "table_name+table_id", 60, KeyType::kCharacter, 0},
    {"memoattributes", "TABLE_NAME", "table_name", 20, KeyType::kCharacter, 0},
    {"memoattributes", "PRIMARYKEY", "table_name+table_id+attr_key", 80, KeyType::kCharacter, 15},
    {"enumattributes", "ATTR_KEY", "attr_key", 20, KeyType::kCharacter, 0},
    {"enumattributes", "ROW", "table_name+table_id", 60, KeyType::kCharacter, 0},
    {"enumattributes", "TABLE_NAME", "table_name", 20, KeyType::kCharacter, 0},
    {"enumattributes", "PRIMARYKEY", "table_name+table_id+attr_key", 80, KeyType::kCharacter, 15},
    {"enumvalues", "ATTR_KEY", "attr_key", 20, KeyType::kCharacter, 0},
    {"enumvalues", "PRIMARYKEY", "attr_key+attr_value", 40, KeyType::kCharacter, 15},
    {"classes", "CLASS_ID", "class_id", 7, KeyType::kCharacter, 0},
    {"classes", "USER_ID", "user_id", 7, KeyType::kCharacter, 0},
    {"classes", "COURSE", "course", 7, KeyType::kCharacter, 0},
    {"descript", "DESCRIPTID", "descriptid", 7, KeyType::kCharacter, 0},
    {"exams", "EXAM_ID", "exam_id", 7, KeyType::kCharacter, 0},
    {"exams", "USER_ID", "user_id", 7, KeyType::kCharacter, 0},
    {"exams", "DATE", "date", 8, KeyType::kDate, 0},
    {"exams", "UNIT_ID", "unit_id", 7, KeyType::kCharacter, 0},
    {"exams", "USERUNITID", "user_id+unit_id", 14, KeyType::kCharacter, 25},
    {"exams", "PRINT_ID", "print_id", 7, KeyType::kCharacter, 0},
    {"exams", "Name", "name", 50, KeyType::kCharacter, 0},
    {"exams", "NAME_DATE", "name+DTOC(date,1)", 58, KeyType::kCharacter, 25},
    {"examques", "EXAM_ID", "exam_id", 7, KeyType::kCharacter, 0},
    {"examques", "EXAM_QUEST", "exam_id+quest_num", 10, KeyType::kCharacter, 0},
    {"examques", "EXAM_Q_ID", "exam_q_id", 7, KeyType::kCharacter, 0},
    {"examques", "QUEST_ID", "quest_id", 7, KeyType::kCharacter, 0},
    {"examques", "QUEST_NUM", "quest_num", 3, KeyType::kCharacter, 0},
    {"examques", "ANSORDER", "ansorder", 7, KeyType::kCharacter, 0},
    {"examques", "ANSOPT", "ansopt", 7, KeyType::kCharacter, 0},
    {"examques", "EXAMVERQ", "exam_id+STR(version,2,0)+quest_num", 12, KeyType::kCharacter, 0},
    {"exiles", "EXILE_ID", "exile_id", 7, KeyType::kCharacter, 0},
    {"exiles", "USER_ID", "user_id", 7, KeyType::kCharacter, 0},
    {"exiles", "QUEST_ID", "quest_id", 7, KeyType::kCharacter, 0},
    {"exiles", "USER_QUEST", "user_id+quest_id", 14, KeyType::kCharacter, 0},
    {"mathanswers", "SESSION_ID", "session_id", 7, KeyType::kCharacter, 0},
    {"mathanswers", "Order", "order", 8, KeyType::kNumeric, 0},
    {"mathanswers", "SESQUEST", "session_id+STR(order,2)", 9, KeyType::kCharacter, 0},
    {"mathtemplates", "MORDER", "order", 7, KeyType::kCharacter, 0},
    {"mathtemplates", "NODEID", "node_id", 7, KeyType::kCharacter, 0},
    {"mathtemplates", "TEMPLATEID", "templateid", 7, KeyType::kCharacter, 0},
    {"mathtemplates", "GROUPID", "group_id", 7, KeyType::kCharacter, 0},
    {"printopt", "Default", "default", 8, KeyType::kNumeric, 0},
    {"printopt", "DESCRIPT", "descript", 64, KeyType::kCharacter, 0},
    {"printopt", "PRINT_ID", "print_id", 7, KeyType::kCharacter, 0},
    {"printopt", "USER_ID", "user_id", 7, KeyType::kCharacter, 0},
    {"quests", "DIFFICULTY", "difficulty", 8, KeyType::kNumeric, 0},
    {"quests", "QUEST_ID", "quest_id", 7, KeyType::kCharacter, 0},
    {"quests", "SUBTOPICID", "subtopicid", 7, KeyType::kCharacter, 0},
    {"quests", "USER_ID", "user_id", 7, KeyType::kCharacter, 0},
    {"quests", "ESSAY", "essay", 8, KeyType::kNumeric, 0},
    {"quests", "TABLE_ID", "table_id", 7, KeyType::kCharacter, 0},
    {"quests", "DESCRIPTID", "descriptid", 7, KeyType::kCharacter, 0},
    {"questype", "QUEST_ID", "quest_id", 7, KeyType::kCharacter, 0},
    {"questype", "TYPE", "type", 8, KeyType::kNumeric, 0},
    {"questype", "TAXONOMY", "taxonomy", 8, KeyType::kNumeric, 0},
    {"racesettings", "TEMPLATEID", "templateid", 7, KeyType::kCharacter, 0},
    {"racesettings", "NODEID", "node_id", 7, KeyType::kCharacter, 0},
    {"sessions", "SESSION_ID", "session_id", 7, KeyType::kCharacter, 0},
    {"sessions", "COURSE", "course", 8, KeyType::kNumeric, 0},
    {"sessions", "Name", "name", 50, KeyType::kCharacter, 0},
    {"sessions", "DATETIME", "datetime", 12, KeyType::kCharacter, 0},
    {"sessions", "TYPE", "type", 8, KeyType::kNumeric, 0},
    {"sessions", "AREA", "area", 8, KeyType::kNumeric, 0},
    {"sesquests", "SESSION_ID", "session_id", 7, KeyType::kCharacter, 0},
    {"sesquests", "SESQUES_ID", "sesques_id", 7, KeyType::kCharacter, 0},
    {"sesquests", "QUEST_ID", "quest_id", 7, KeyType::kCharacter, 0},
    {"sesquests", "SESVERQUEST", "session_id+STR(version,2,0)+STR(order,3,0)", 12,
     KeyType::kCharacter, 0},
    {"sesresults", "STUDENT_ID", "student_id", 7, KeyType::kCharacter, 0},
    {"sesresults", "SESQUES_ID", "sesques_id", 7, KeyType::kCharacter, 0},
    {"sesresults", "SESQUESSTU", "sesques_id+student_id", 14, KeyType::kCharacter, 0},
    {"standard", "TREE_ID", "tree_id", 8, KeyType::kNumeric, 0},
    {"standard", "NODE_ID", "node_id", 8, KeyType::kNumeric, 0},
    {"standard", "STANDARDID", "STR(tree_id,3,0)+STR(node_id,7,0)", 10, KeyType::kCharacter, 15},
    {"standard", "PARENT_ID", "parent_id", 8, KeyType::kNumeric, 0},
    {"standard", "TREEPRNTID", "STR(tree_id,3,0)+STR(parent_id,7,0)+STR(order,3,0)", 13,
     KeyType::kCharacter, 0},
    {"StanQues", "QUEST_ID", "quest_id", 8, KeyType::kNumeric, 0},
    {"StanQues", "TREE_ID", "tree_id", 8, KeyType::kNumeric, 0},
    {"StanQues", "NODE_ID", "node_id", 8, KeyType::kNumeric, 0},
    {"StanQues", "STANDARDID", "STR(tree_id,3,0)+STR(node_id,7,0)", 10, KeyType::kCharacter, 0},
    {"StanQues", "TREEQUESID", "STR(tree_id,3,0)+STR(quest_id,7,0)", 10, KeyType::kCharacter, 0},
    {"StanQues", "STANQUESID", "STR(tree_id,3,0)+STR(node_id,7,0)+STR(quest_id,7,0)", 17,
     KeyType::kCharacter, 15},
    {"students", "CLASS_ID", "class_id", 7, KeyType::kCharacter, 0},
    {"students", "STUDENT_ID", "student_id", 7, KeyType::kCharacter, 0},
    {"students", "REMOTE_NUM", "remote_num", 8, KeyType::kNumeric, 0},
    {"students", "STUDEN_NUM", "studen_num", 32, KeyType::kCharacter, 0},
    {"templates", "AREA_ID", "area_id", 7, KeyType::kCharacter, 0},
    {"templates", "COURSE_ID", "course_id", 7, KeyType::kCharacter, 0},
    {"templates", "USER_ID", "user_id", 7, KeyType::kCharacter, 0},
    {"templates", "TEMPLATEID", "templateid", 7, KeyType::kCharacter, 0},
    {"templates", "USERCOURSE", "user_id+course_id", 14, KeyType::kCharacter, 0},
};

std::string keyFor(std::mt19937& rng, const ProductTag& tag) {
  switch (tag.type) {
    case KeyType::kNumeric: {
      Key8 k = encodeNumeric(double(rng() % 40));
      return std::string(k.begin(), k.end());
    }
    case KeyType::kDate: {
      Key8 k = encodeDate(rng() % 8 == 0 ? 0 : 2451545 + rng() % 300);
      return std::string(k.begin(), k.end());
    }
    case KeyType::kLogical:
      return std::string(1, char(encodeLogical(rng() % 2)));
    default: {
      std::string s = std::to_string(rng() % 150);
      s.resize(std::min<size_t>(tag.keyLength, s.size() + rng() % 30), char('a' + rng() % 26));
      return encodeCharacter(s, tag.keyLength);
    }
  }
}

using Pair = std::pair<std::string, uint32_t>;

std::vector<Pair> modelOf(std::vector<Pair> pairs, bool isUnique) {
  std::sort(pairs.begin(), pairs.end());
  if (isUnique) {
    pairs.erase(std::unique(pairs.begin(), pairs.end(),
                            [](const Pair& a, const Pair& b) { return a.first == b.first; }),
                pairs.end());
  }
  return pairs;
}

std::vector<Pair> walk(CdxFile& cdx, size_t tag) {
  std::vector<Pair> out;
  TagCursor cursor(cdx, tag);
  EXPECT_TRUE(cursor.top().isOk());
  while (cursor.isOnEntry()) {
    out.emplace_back(std::string(cursor.key()), cursor.recordNumber());
    if (!cursor.next().isOk()) break;
  }
  return out;
}

TEST(ProductTags, EveryDefinedTagBuildsAndKeepsUp) {
  std::map<std::string, std::vector<const ProductTag*>> byTable;
  for (const ProductTag& t : kProductTags) byTable[t.table].push_back(&t);
  TestFolder dir;
  std::mt19937 rng(2024);
  constexpr uint32_t kRecords = 150;
  for (const auto& [table, tags] : byTable) {
    std::vector<TagDescription> descriptions;
    for (const ProductTag* t : tags) {
      TagDescription description;
      description.name = t->name;
      description.keyExpression = t->expression;
      description.keyLength = t->keyLength;
      description.keyType = t->type;
      description.uniqueCode = t->uniqueCode;
      descriptions.push_back(description);
    }
    auto builder = IndexBuilder::create(systemEnv(), descriptions);
    ASSERT_TRUE(builder.isOk()) << table << ": " << builder.status().toString();
    std::vector<std::vector<Pair>> pairs(tags.size());
    for (uint32_t r = 1; r <= kRecords; ++r) {
      for (size_t i = 0; i < tags.size(); ++i) {
        pairs[i].emplace_back(keyFor(rng, *tags[i]), r);
        ASSERT_TRUE(builder->add(i, pairs[i].back().first, r).isOk());
      }
    }
    std::string path = (dir / (table + ".cdx")).string();
    ASSERT_TRUE(builder->write(path).isOk());
    auto cdx = CdxFile::open(systemEnv(), path);
    ASSERT_TRUE(cdx.isOk()) << table << ": " << cdx.status().toString();
    for (size_t i = 0; i < tags.size(); ++i) {
      const ProductTag& t = *tags[i];
      auto at = (*cdx)->findTag(t.name);
      ASSERT_TRUE(at.has_value()) << table << "." << t.name;
      (*cdx)->setKeyType(*at, t.type);
      const TagInfo& info = (*cdx)->tags()[*at];
      EXPECT_EQ(info.uniqueCode, t.uniqueCode) << t.name;
      EXPECT_EQ(info.keyExpression, t.expression) << t.name;
      EXPECT_EQ(info.keyLength, t.keyLength) << t.name;
      EXPECT_EQ(walk(**cdx, *at), modelOf(pairs[i], t.uniqueCode != 0)) << table << "." << t.name;
      // A new record, a changed key and a removed record, as the table's upkeep will do them.
      std::string fresh = keyFor(rng, t);
      ASSERT_TRUE((*cdx)->insert(*at, fresh, kRecords + 1).isOk());
      pairs[i].emplace_back(fresh, kRecords + 1);
      Pair& changed = pairs[i][3];
      std::vector<Pair> before = modelOf(pairs[i], t.uniqueCode != 0);
      bool isIndexed = std::find(before.begin(), before.end(), changed) != before.end();
      if (isIndexed) {
        ASSERT_TRUE((*cdx)->remove(*at, changed.first, changed.second).isOk()) << t.name;
        changed.first = keyFor(rng, t);
        ASSERT_TRUE((*cdx)->insert(*at, changed.first, changed.second).isOk());
      }
      std::vector<Pair> after = walk(**cdx, *at);
      EXPECT_TRUE(std::is_sorted(after.begin(), after.end())) << t.name;
      auto faults = (*cdx)->verifyTag(*at, VerifyExpectations{after.size(), kRecords + 1});
      EXPECT_TRUE(faults.empty()) << table << "." << t.name << ": " << faults.front();
      if (t.uniqueCode == 0) {
        EXPECT_EQ(after, modelOf(pairs[i], false)) << t.name;
      }
    }
    EXPECT_TRUE((*cdx)->verifyFile().empty()) << table;
  }
}

}  // namespace
}  // namespace veldiag::dbf::cdx
