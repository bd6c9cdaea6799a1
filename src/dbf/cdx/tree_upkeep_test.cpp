// Randomized upkeep against a sorted in-memory model: batches of inserts and removals in random
// order, checked after each batch by walking the tag both ways, seeking every kept key and
// verifying the structure; configurations force page splits, deep trees (long keys leave two
// entries per interior page), unique and descending tags and non-character fill bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "dbf/cdx/cdx_file.h"
#include "dbf/cdx/key_encoding.h"
#include "dbf/cdx/tag_cursor.h"
#include "platform/testing/test_env.h"
#include "platform/testing/test_folder.h"

namespace veldiag::dbf::cdx {

using platform::testing::systemEnv;
using platform::testing::TestFolder;
namespace {

using Pair = std::pair<std::string, uint32_t>;

struct Config {
  const char* name;
  uint16_t keyLength;
  KeyType type;
  int uniqueCode;
  bool isDescending;
  int distinctKeys;  // small values give many duplicates
  int operations;
};

std::string makeKey(const Config& c, int value) {
  switch (c.type) {
    case KeyType::kNumeric: {
      Key8 k = encodeNumeric(double(value) - c.distinctKeys / 2);
      return std::string(k.begin(), k.end());
    }
    case KeyType::kLogical:
      return std::string(1, char(encodeLogical(value % 2)));
    default: {
      std::string s = "K" + std::to_string(value * 37 % 100003);
      // Vary the length so trailing-blank compression differs from key to key.
      s.resize(std::min<size_t>(c.keyLength, s.size() + value % 5), 'x');
      return encodeCharacter(s, c.keyLength);
    }
  }
}

std::vector<Pair> walk(CdxFile& f, bool forward) {
  std::vector<Pair> out;
  TagCursor c(f, 0);
  EXPECT_TRUE((forward ? c.top() : c.bottom()).isOk());
  while (c.isOnEntry()) {
    out.emplace_back(std::string(c.key()), c.recordNumber());
    Status st = forward ? c.next() : c.prev();
    EXPECT_TRUE(st.isOk()) << st.toString();
    if (!st.isOk()) break;
  }
  return out;
}

void expectMatchesModel(CdxFile& f, const std::set<Pair>& model, const Config& c,
                        const std::string& when) {
  std::vector<Pair> expected(model.begin(), model.end());
  if (c.isDescending) std::reverse(expected.begin(), expected.end());
  ASSERT_EQ(walk(f, true), expected) << c.name << " " << when;
  std::reverse(expected.begin(), expected.end());
  ASSERT_EQ(walk(f, false), expected) << c.name << " " << when;
  auto faults = f.verifyTag(0, VerifyExpectations{model.size(), std::nullopt});
  ASSERT_TRUE(faults.empty()) << c.name << " " << when << ": " << faults.front();
  // Every kept key is found, on the first of its records in tag order.
  TagCursor cursor(f, 0);
  for (const Pair& p : model) {
    auto r = cursor.seek(p.first);
    ASSERT_TRUE(r.isOk()) << r.status().toString();
    ASSERT_EQ(*r, SeekResult::kFound) << c.name << " " << when;
    auto first = c.isDescending ? std::prev(model.upper_bound({p.first, UINT32_MAX}))
                                : model.lower_bound({p.first, 0});
    ASSERT_EQ(cursor.recordNumber(), first->second) << c.name << " " << when;
  }
}

TEST(TreeUpkeep, RandomInsertsAndRemovalsMatchTheModel) {
  static const Config kConfigs[] = {
      {"C10 with many duplicates", 10, KeyType::kCharacter, 0, false, 40, 3000},
      {"C200 keys, deep tree", 200, KeyType::kCharacter, 0, false, 100000, 1200},
      {"numeric keys, NUL fill", 8, KeyType::kNumeric, 0, false, 500, 3000},
      {"unique C7", 7, KeyType::kCharacter, 25, false, 300, 3000},
      {"descending C12", 12, KeyType::kCharacter, 0, true, 1000, 2500},
      {"logical keys", 1, KeyType::kLogical, 0, false, 2, 2500},
      {"candidate C60, descending", 60, KeyType::kCharacter, 15, true, 5000, 1500},
  };
  for (const Config& c : kConfigs) {
    TestFolder dir;
    std::string path = (dir / "u.cdx").string();
    TagDescription description;
    description.name = "T";
    description.keyExpression = "t";
    description.keyLength = c.keyLength;
    description.keyType = c.type;
    description.uniqueCode = c.uniqueCode;
    description.isDescending = c.isDescending;
    auto cdx = CdxFile::create(systemEnv(), path, {description});
    ASSERT_TRUE(cdx.isOk()) << cdx.status().toString();
    std::mt19937 rng(12345);
    std::set<Pair> model;
    std::map<std::string, uint32_t> uniqueHolder;
    uint32_t nextRecno = 1;
    int batch = std::max(1, c.operations / 12);
    for (int op = 0; op < c.operations; ++op) {
      bool doRemove = !model.empty() && rng() % 100 < (op < c.operations / 2 ? 30 : 55);
      if (doRemove) {
        auto it = model.begin();
        std::advance(it, rng() % model.size());
        Pair p = *it;
        ASSERT_TRUE((*cdx)->remove(0, p.first, p.second).isOk()) << c.name;
        model.erase(it);
        uniqueHolder.erase(p.first);
        // Removing it again finds nothing.
        EXPECT_EQ((*cdx)->remove(0, p.first, p.second).code(), StatusCode::kNotFound);
      } else {
        std::string key = makeKey(c, int(rng() % c.distinctKeys));
        uint32_t recno = rng() % 4 == 0 ? uint32_t(rng() % 100000000) + 1 : nextRecno++;
        ASSERT_TRUE((*cdx)->insert(0, key, recno).isOk()) << c.name;
        if (c.uniqueCode == 0) {
          model.insert({key, recno});
        } else if (uniqueHolder.emplace(key, recno).second) {
          model.insert({key, recno});
        }
      }
      if (op % batch == batch - 1) {
        expectMatchesModel(**cdx, model, c, "after operation " + std::to_string(op));
        if (::testing::Test::HasFatalFailure()) return;
      }
    }
    cdx = Result<std::unique_ptr<CdxFile>>(Status::cancelled("closed"));
    auto reopened = CdxFile::open(systemEnv(), path);
    ASSERT_TRUE(reopened.isOk()) << reopened.status().toString();
    (*reopened)->setKeyType(0, c.type);
    expectMatchesModel(**reopened, model, c, "after reopening");
    EXPECT_TRUE((*reopened)->verifyFile().empty()) << c.name;
    // Emptying the tag leaves a valid empty tree, and freed pages are used again.
    uint64_t sizeBefore = std::filesystem::file_size(path);
    for (const Pair& p : model) ASSERT_TRUE((*reopened)->remove(0, p.first, p.second).isOk());
    expectMatchesModel(**reopened, {}, c, "after emptying");
    for (const Pair& p : model) ASSERT_TRUE((*reopened)->insert(0, p.first, p.second).isOk());
    expectMatchesModel(**reopened, model, c, "after refilling");
    EXPECT_LE(std::filesystem::file_size(path), sizeBefore + 4 * kPageSize) << c.name;
    EXPECT_TRUE((*reopened)->verifyFile().empty()) << c.name;
  }
}

TEST(TreeUpkeep, AscendingAppendsBuildADeepTree) {
  TestFolder dir;
  TagDescription description;
  description.name = "LONGKEY";
  description.keyExpression = "k";
  description.keyLength = 240;
  auto cdx = CdxFile::create(systemEnv(), (dir / "a.cdx").string(), {description});
  ASSERT_TRUE(cdx.isOk());
  std::set<Pair> model;
  for (uint32_t i = 1; i <= 300; ++i) {
    std::string key =
        encodeCharacter("R" + std::to_string(100000 + i) + std::string(200, 'z'), 240);
    Status st = (*cdx)->insert(0, key, i);
    ASSERT_TRUE(st.isOk()) << st.toString();
    model.insert({key, i});
  }
  Config c{"ascending appends", 240, KeyType::kCharacter, 0, false, 0, 0};
  expectMatchesModel(**cdx, model, c, "after appends");
}

}  // namespace
}  // namespace veldiag::dbf::cdx
