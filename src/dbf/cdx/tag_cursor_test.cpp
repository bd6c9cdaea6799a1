// Navigation in tag order: exact and leading-part seeks on ascending and descending tags, and a
// cursor finding its place again after the tag changed under it.
#include "dbf/cdx/tag_cursor.h"

#include <gtest/gtest.h>

#include "dbf/cdx/key_encoding.h"
#include "platform/testing/test_env.h"
#include "platform/testing/test_folder.h"

namespace veldiag::dbf::cdx {

using platform::testing::systemEnv;
using platform::testing::TestFolder;
namespace {

std::unique_ptr<CdxFile> peopleIndex(const TestFolder& dir, bool isDescending) {
  TagDescription description;
  description.name = "NAME";
  description.keyExpression = "name";
  description.keyLength = 6;
  description.isDescending = isDescending;
  auto cdx = CdxFile::create(systemEnv(), (dir / (isDescending ? "d.cdx" : "a.cdx")).string(),
                             {description});
  EXPECT_TRUE(cdx.isOk());
  static const struct {
    const char* key;
    uint32_t recno;
  } kRows[] = {{"CAROL ", 1}, {"BOB   ", 5}, {"ANN   ", 2}, {"BOBBY ", 4}, {"BOB   ", 3}};
  for (const auto& r : kRows) EXPECT_TRUE((*cdx)->insert(0, r.key, r.recno).isOk());
  return std::move(*cdx);
}

TEST(TagCursor, SeekExactAndByLeadingPart) {
  static const struct {
    bool isDescending;
    const char* target;
    SeekResult result;
    uint32_t recno;  // where the cursor stands (0: off the tag)
  } kCases[] = {
      {false, "BOB   ", SeekResult::kFound, 3}, {false, "BO", SeekResult::kFound, 3},
      {false, "BOBB", SeekResult::kFound, 4},   {false, "BOC", SeekResult::kAfter, 1},
      {false, "A", SeekResult::kFound, 2},      {false, "AA", SeekResult::kAfter, 2},
      {false, "Z", SeekResult::kEndOfTag, 0},   {false, "", SeekResult::kFound, 2},
      {false, "CAROL ", SeekResult::kFound, 1}, {true, "BOB   ", SeekResult::kFound, 5},
      {true, "BO", SeekResult::kFound, 4},      {true, "BOC", SeekResult::kAfter, 4},
      {true, "A", SeekResult::kFound, 2},       {true, "AA", SeekResult::kEndOfTag, 0},
      {true, "Z", SeekResult::kAfter, 1},       {true, "CAROL ", SeekResult::kFound, 1},
      {true, "ANN   ", SeekResult::kFound, 2},
  };
  TestFolder dir;
  auto ascending = peopleIndex(dir, false);
  auto descending = peopleIndex(dir, true);
  for (const auto& c : kCases) {
    TagCursor cursor(c.isDescending ? *descending : *ascending, 0);
    auto r = cursor.seek(c.target);
    std::string name = std::string(c.isDescending ? "descending " : "ascending ") + c.target;
    ASSERT_TRUE(r.isOk()) << name;
    EXPECT_EQ(*r, c.result) << name;
    EXPECT_EQ(cursor.isOnEntry() ? cursor.recordNumber() : 0u, c.recno) << name;
  }
  TagCursor cursor(*ascending, 0);
  EXPECT_EQ(cursor.seek("TOOLONGKEY").status().code(), StatusCode::kInvalidArgument);
}

TEST(TagCursor, WalksInTagOrderBothWays) {
  static const struct {
    bool isDescending;
    std::vector<uint32_t> order;
  } kCases[] = {{false, {2, 3, 5, 4, 1}}, {true, {1, 4, 5, 3, 2}}};
  TestFolder dir;
  for (const auto& c : kCases) {
    auto cdx = peopleIndex(dir, c.isDescending);
    TagCursor cursor(*cdx, 0);
    std::vector<uint32_t> forward, backward;
    ASSERT_TRUE(cursor.top().isOk());
    for (; cursor.isOnEntry();) {
      forward.push_back(cursor.recordNumber());
      ASSERT_TRUE(cursor.next().isOk());
    }
    ASSERT_TRUE(cursor.bottom().isOk());
    for (; cursor.isOnEntry();) {
      backward.insert(backward.begin(), cursor.recordNumber());
      ASSERT_TRUE(cursor.prev().isOk());
    }
    EXPECT_EQ(forward, c.order);
    EXPECT_EQ(backward, c.order);
  }
}

TEST(TagCursor, FindsItsPlaceAfterTheTagChanged) {
  TestFolder dir;
  TagDescription description;
  description.name = "N";
  description.keyExpression = "n";
  description.keyLength = 40;
  auto cdx = CdxFile::create(systemEnv(), (dir / "c.cdx").string(), {description});
  ASSERT_TRUE(cdx.isOk());
  auto key = [](int i) { return encodeCharacter("key" + std::to_string(1000 + i), 40); };
  for (int i = 0; i < 200; i += 2) ASSERT_TRUE((*cdx)->insert(0, key(i), uint32_t(i + 1)).isOk());
  TagCursor cursor(**cdx, 0);
  ASSERT_EQ(*cursor.seek(key(100)), SeekResult::kFound);
  // The current entry goes and many pages split around it.
  ASSERT_TRUE((*cdx)->remove(0, key(100), 101).isOk());
  for (int i = 1; i < 200; i += 2) ASSERT_TRUE((*cdx)->insert(0, key(i), uint32_t(i + 1)).isOk());
  ASSERT_TRUE(cursor.next().isOk());
  EXPECT_EQ(cursor.key(), key(101));
  ASSERT_TRUE(cursor.prev().isOk());
  EXPECT_EQ(cursor.key(), key(99));
  ASSERT_TRUE(cursor.next().isOk());
  ASSERT_TRUE(cursor.next().isOk());
  EXPECT_EQ(cursor.key(), key(102));
}

}  // namespace
}  // namespace veldiag::dbf::cdx
