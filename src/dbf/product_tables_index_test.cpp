// Every built-in table definition as a real table: created with its fields and tags, filled with
// rows whose key fields repeat (so equal keys and unique tags are exercised), checked whole,
// reopened, and each tag found by its listed name and seeked for every row's key.
#include <gtest/gtest.h>

#include <random>

#include "dbf/engine.h"
#include "dbf/production_index.h"
#include "dbf/table_verify.h"
#include "dbf/testing/test_tables.h"
#include "platform/testing/test_env.h"
#include "platform/testing/test_folder.h"
#include "schema/schema.h"

namespace veldiag::dbf {

using platform::testing::systemEnv;
using platform::testing::TestFolder;
namespace {

using namespace testing;

TableLayout layoutOf(const schema::TableDefinition& def) {
  TableLayout layout;
  for (const auto& f : def.Fields) {
    layout.fields.push_back(fieldOf(f.Name, f.Type, f.Width, f.Decimals));
    if (f.Type == 'M' && f.Width == 4) layout.format = TableLayout::Format::kVisualFoxPro;
  }
  for (const auto& t : def.Tags) {
    layout.tags.push_back({t.Name, t.Expression, t.Filter, t.Unique, t.Descending != 0});
  }
  return layout;
}

// A value for a field of row i: few distinct values so that keys repeat.
std::string valueFor(const schema::FieldDefinition& f, int i, std::mt19937& rng) {
  int pick = int(rng() % 7) + i % 3;
  switch (f.Type) {
    case 'N': {
      int digits = std::min<int>(f.Width - (f.Decimals ? f.Decimals + 1 : 0), 4);
      int limit = 1;
      for (int d = 0; d < digits; ++d) limit *= 10;
      return std::to_string(pick * 37 % limit);
    }
    case 'D':
      return pick == 0 ? ""
                       : "2024" + std::string(pick < 10 ? "0" : "") + std::to_string(pick) + "15";
    case 'L':
      return pick % 2 ? "T" : "F";
    default: {
      std::string s = "K" + std::to_string(pick);
      return s.substr(0, size_t(f.Width));
    }
  }
}

TEST(ProductTablesIndex, EveryDefinedTagIsBuiltKeptAndVerified) {
  const auto& defs = schema::TableDefinitions();
  ASSERT_FALSE(defs.empty());
  int tables = 0;
  for (const auto& def : defs) {
    if (def.Name.empty() || def.Fields.empty()) continue;  // nothing to build a table of
    SCOPED_TRACE(def.Name);
    ++tables;
    TestFolder dir;
    Engine engine(systemEnv());
    engine.setAccessMode(AccessMode::kExclusive);
    auto path = dir / (def.Name + ".dbf");
    std::mt19937 rng(11);
    {
      auto created = engine.create(path, layoutOf(def));
      ASSERT_TRUE(created.isOk()) << created.status().toString();
      Table& t = **created;
      for (int i = 0; i < 60; ++i) {
        ASSERT_EQ(t.appendStart(false), kOk);
        t.blank();
        for (const auto& f : def.Fields) {
          if (f.Type == 'M') {
            if (i % 4 == 0) {
              ASSERT_EQ(t.field(f.Name)->memoAssign("memo " + std::to_string(i)), kOk);
            }
            continue;
          }
          ASSERT_EQ(t.field(f.Name)->assignText(valueFor(f, i, rng)), kOk) << f.Name;
        }
        ASSERT_EQ(t.append(), kOk);
        if (i % 5 == 0) {
          ASSERT_EQ(t.deleteRecord(), kOk);
        }
      }
      // Change some key fields after the fact.
      for (uint32_t r = 1; r <= 60; r += 7) {
        ASSERT_EQ(t.go(r), kOk);
        for (const auto& f : def.Fields) {
          if (f.Type != 'M') {
            ASSERT_EQ(t.field(f.Name)->assignText(valueFor(f, int(r) + 1, rng)), kOk);
          }
        }
      }
      ASSERT_EQ(t.flush(), kOk);
      TableVerdict v = verifyTable(t);
      EXPECT_TRUE(v.isSound());
      for (auto& tag : v.tags) {
        for (auto& f : tag.faults) ADD_FAILURE() << tag.name << ": " << f;
      }
      // A unique tag lacks a key whose holder changed while other records still have it (no
      // other record is promoted); the reindex brings every such key back for the seeks below.
      ASSERT_EQ(t.reindex(), kOk);
      ASSERT_EQ(t.close(), kOk);
    }
    engine.setAccessMode(AccessMode::kShared);
    auto t = engine.open(path);
    ASSERT_NE(t, nullptr) << engine.lastFailure().toString();
    EXPECT_EQ(t->tags().size(), def.Tags.size());
    for (const auto& tagDef : def.Tags) {
      SCOPED_TRACE(tagDef.Name);
      Tag* tag = t->tag(tagDef.Name);
      ASSERT_NE(tag, nullptr);
      EXPECT_EQ(tag->info().uniqueCode, tagDef.Unique);
      ASSERT_EQ(t->tagSelect(nullptr), kOk);
      std::vector<std::pair<uint32_t, std::string>> keys;
      for (int rc = t->top(); rc == kOk; rc = t->skip()) {
        if (tag->admits(t->recordView()))
          keys.emplace_back(t->recNo(), tag->keyOf(t->recordView()));
      }
      ASSERT_EQ(t->tagSelect(tag), kOk);
      cdx::TagCursor cursor(tag->owner().file(), *tag->owner().file().findTag(tagDef.Name));
      for (auto& [recno, key] : keys) {
        auto found = cursor.seek(key);
        ASSERT_TRUE(found.isOk());
        EXPECT_EQ(*found, cdx::SeekResult::kFound) << "record " << recno;
      }
    }
    EXPECT_TRUE(verifyTable(*t).isSound());
  }
  EXPECT_GT(tables, 0);
}

}  // namespace
}  // namespace veldiag::dbf
