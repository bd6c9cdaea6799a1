// Bulk building: the sorter's in-memory and run-merging paths give the same order; whole files
// built from records equal the sorted model, are filled page by page as full as they go, are the
// same bytes whichever sort path ran, and pass the structural check; a tag rebuilt inside an open
// file likewise. The product's tag shapes (character, numeric, date, logical; unique codes 15
// and 25; names longer than 10 characters) are all built and checked.
#include "dbf/cdx/index_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <random>
#include <set>

#include "base/bytes.h"
#include "dbf/cdx/cdx_file.h"
#include "dbf/cdx/key_sorter.h"
#include "dbf/cdx/node_page.h"
#include "dbf/cdx/tag_cursor.h"
#include "platform/fault_env.h"
#include "platform/testing/test_env.h"
#include "platform/testing/test_folder.h"

namespace veldiag::dbf::cdx {

using platform::testing::readBytes;
using platform::testing::systemEnv;
using platform::testing::TestFolder;
using platform::testing::writeBytes;
namespace {

using Pair = std::pair<std::string, uint32_t>;

// Draws a key of the tag's type so the sorted model can be checked against the build. Numerics are
// whole numbers from -1000 to 999, so they repeat often. Dates are 0, the empty date, about one
// time in ten, and otherwise a day within 9000 of 2451545. Logicals are T or F. Character keys are
// 1 to keyLength letters from A to D, blank-padded, so duplicates are frequent and long blank
// tails are shared.
std::string randomKey(std::mt19937& rng, const TagDescription& description) {
  switch (description.keyType) {
    case KeyType::kNumeric: {
      Key8 k = encodeNumeric(double(int(rng() % 2000)) - 1000);
      return std::string(k.begin(), k.end());
    }
    case KeyType::kDate: {
      Key8 k = encodeDate(rng() % 10 == 0 ? 0 : 2451545 + rng() % 9000);
      return std::string(k.begin(), k.end());
    }
    case KeyType::kLogical:
      return std::string(1, char(encodeLogical(rng() % 2)));
    default: {
      std::string s;
      size_t len = 1 + rng() % description.keyLength;
      for (size_t i = 0; i < len; ++i) s += char('A' + rng() % 4);
      return encodeCharacter(s, description.keyLength);
    }
  }
}

// Defaults give an ascending character tag with uniqueCode 0, which the tests treat as not unique.
TagDescription tag(std::string name, std::string expr, uint16_t length,
                   KeyType type = KeyType::kCharacter, int unique = 0, bool isDescending = false) {
  TagDescription t;
  t.name = std::move(name);
  t.keyExpression = std::move(expr);
  t.keyLength = length;
  t.keyType = type;
  t.uniqueCode = unique;
  t.isDescending = isDescending;
  return t;
}

// Reads pairs until next() returns false or fails. A failure is recorded by EXPECT_TRUE and ends
// the loop, so the result holds only the pairs read before it.
std::vector<Pair> drain(SortedKeySource& source) {
  std::vector<Pair> out;
  std::string_view key;
  uint32_t recno = 0;
  for (;;) {
    auto more = source.next(key, recno);
    EXPECT_TRUE(more.isOk());
    if (!more.isOk() || !*more) break;
    out.emplace_back(std::string(key), recno);
  }
  return out;
}

// The test uses 20000 pairs whose keys come from 3000 values, about seven per key. Record numbers
// are i or 50000-i at random, so duplicate keys arrive with their record numbers out of order. The
// expected order is std::sort of the pairs: key, then record number.
TEST(KeySorter, RunsAndMemoryGiveTheSameOrder) {
  std::mt19937 rng(7);
  std::vector<Pair> pairs;
  for (uint32_t i = 1; i <= 20000; ++i) {
    // Blank-padded to 9 bytes, the sorter's key length, so each record is 9+4 = 13 bytes.
    std::string key = encodeCharacter(std::to_string(rng() % 3000), 9);
    pairs.emplace_back(key, rng() % 2 ? i : 50000 - i);
  }
  std::vector<Pair> expected = pairs;
  std::sort(expected.begin(), expected.end());
  static const struct {
    const char* name;
    size_t budget;
    bool expectRuns;
  } kCases[] = {{"in memory", size_t{64} << 20, false}, {"many runs", 8192, true}};
  for (const auto& c : kCases) {
    KeySorter sorter(systemEnv(), 9, SortOptions{c.budget, {}});
    for (const Pair& p : pairs) ASSERT_TRUE(sorter.add(p.first, p.second).isOk());
    ASSERT_TRUE(sorter.finish().isOk());
    EXPECT_EQ(sorter.runCount() > 1, c.expectRuns) << c.name;
    EXPECT_EQ(drain(sorter), expected) << c.name;
    // Read once more from the start, as a build that cuts the pages first does.
    ASSERT_TRUE(sorter.rewind().isOk());
    // The second read after rewind() must equal the first, on both the merge path and the
    // in-memory path.
    EXPECT_EQ(drain(sorter), expected) << c.name << ", read again";
  }
  // A sorter that has not finished refuses rewind(). A 5-byte key is refused by a sorter built for
  // 9-byte keys.
  KeySorter sorter(systemEnv(), 9);
  EXPECT_EQ(sorter.rewind().code(), StatusCode::kInvalidArgument);
  EXPECT_EQ(sorter.add("short", 1).code(), StatusCode::kInvalidArgument);
}

// The sorted runs go to files the sorter's Env makes: one per run, and a failure to make one
// is the add's failure, named.
TEST(KeySorter, MakesItsRunFilesThroughItsEnv) {
  // The big-endian record number as the 4-byte key, so keys are distinct and arrive already in
  // order.
  auto keyOf = [](uint32_t r) {
    std::string key(4, '\0');
    writeBE32(reinterpret_cast<uint8_t*>(key.data()), r);
    return key;
  };
  TestFolder dir;
  platform::FaultEnv counting(systemEnv());
  {
    // 8-byte records with a 4096-byte budget spill every (4096+8+31)/40 = 103 pairs, giving 49
    // runs for 5000 pairs. Each run is expected to cost exactly one open.
    KeySorter sorter(counting, 4, SortOptions{4096, dir.path().string()});
    for (uint32_t r = 1; r <= 5000; ++r) ASSERT_TRUE(sorter.add(keyOf(r), r).isOk());
    ASSERT_TRUE(sorter.finish().isOk());
    EXPECT_GT(sorter.runCount(), 1u);
    EXPECT_EQ(size_t(counting.seen(platform::FaultPoint::kOpen)), sorter.runCount());
  }
  platform::FaultEnv failing(systemEnv());
  // The test then expects exactly one failed open, and expects the add that triggers the spill to
  // report it as kIoError, naming the folder.
  failing.failAt(platform::FaultPoint::kOpen, 1, ENOSPC);
  KeySorter sorter(failing, 4, SortOptions{4096, dir.path().string()});
  Status added;
  // The loop stops at the first failing add, so later adds never run.
  for (uint32_t r = 1; added.isOk() && r <= 5000; ++r) added = sorter.add(keyOf(r), r);
  EXPECT_EQ(added.code(), StatusCode::kIoError);
  EXPECT_NE(added.message().find("temporary sort file in " + dir.path().string()),
            std::string::npos)
      << added.toString();
  EXPECT_EQ(failing.failed(), 1);
}

// Whatever the key's length and bytes, the order is that of a plain sort of (key, record
// number): keys shorter than the 8-byte radix prefix, keys sharing long prefixes, bytes on both
// sides of 0x80, duplicates with record numbers in any order.
TEST(KeySorter, OrderMatchesAPlainSortForEveryKeyShape) {
  // Lengths below, at and above the 8-byte radix prefix are covered. The record is the key plus 4
  // record-number bytes, so for short keys the prefix takes in record-number bytes and zero
  // padding. Twenty shared Q's make every prefix equal, which leaves the whole order to the
  // comparison of the rest. Nine shared bytes reach one past the prefix.
  static const struct {
    const char* name;
    uint32_t length;
    std::string commonPrefix;
  } kShapes[] = {{"one byte", 1, ""},
                 {"four bytes", 4, ""},
                 {"eight bytes", 8, ""},
                 {"thirty bytes, long shared start", 30, std::string(20, 'Q')},
                 {"twelve bytes, shared start past the prefix", 12, "ABCDEFGHI"}};
  // Bytes on both sides of 0x80 catch a signed comparison. 0x00 matches the zero padding prefixOf
  // adds to short records.
  const uint8_t kAlphabet[] = {0x00, 0x01, 0x20, 0x41, 0x7F, 0x80, 0x81, 0xFE, 0xFF};
  for (const auto& shape : kShapes) {
    SCOPED_TRACE(shape.name);
    std::mt19937 rng(shape.length);
    std::vector<Pair> pairs;
    for (uint32_t i = 0; i < 5000; ++i) {
      std::string key = shape.commonPrefix;
      while (key.size() < shape.length) key.push_back(char(kAlphabet[rng() % 9]));
      // About one record in four gets a number near 0xFFFFFF00, so the high record-number bytes
      // vary and the radix passes over them are not skipped. The others count up from 1.
      pairs.emplace_back(key, rng() % 4 == 0 ? 0xFFFFFF00u - i : i + 1);
    }
    std::vector<Pair> expected = pairs;
    // Key bytes first, then record number. This equals the sorter's memcmp over the key followed
    // by the big-endian record number.
    std::sort(expected.begin(), expected.end(), [](const Pair& a, const Pair& b) {
      int c = std::memcmp(a.first.data(), b.first.data(), a.first.size());
      return c != 0 ? c < 0 : a.second < b.second;
    });
    KeySorter sorter(systemEnv(), shape.length);
    for (const Pair& p : pairs) ASSERT_TRUE(sorter.add(p.first, p.second).isOk());
    ASSERT_TRUE(sorter.finish().isOk());
    EXPECT_EQ(drain(sorter), expected);
  }
}

// The leaves of a tag from left to right, decoded from the file's bytes.
std::vector<Node> leavesOf(const std::string& bytes, const TagInfo& info) {
  // Takes the root page offset stored little-endian at the start of the tag header. It descends by
  // first children to the leftmost leaf, then follows right links until kNoPage.
  uint32_t offset = readLE32(reinterpret_cast<const uint8_t*>(bytes.data()) + info.headerOffset);
  uint8_t fill = fillByte(info.keyType);
  for (;;) {
    auto node = decodeNode(reinterpret_cast<const uint8_t*>(bytes.data()) + offset, offset,
                           bytes.size(), info.keyLength, fill);
    EXPECT_TRUE(node.isOk());
    // A page that fails to decode yields an empty list after the failure is recorded.
    if (!node.isOk()) return {};
    if (node->isLeaf()) break;
    offset = node->children.front();
  }
  std::vector<Node> leaves;
  while (offset != kNoPage) {
    auto node = decodeNode(reinterpret_cast<const uint8_t*>(bytes.data()) + offset, offset,
                           bytes.size(), info.keyLength, fill);
    if (!node.isOk()) break;
    offset = node->right;
    leaves.push_back(std::move(*node));
  }
  return leaves;
}

TEST(IndexBuilder, ProductTagShapesBuildAndCheck) {
  std::vector<TagDescription> descriptions = {
      tag("USER_PSWD", "user_name+password", 28),
      tag("NAME_DATE", "name+DTOC(date,1)", 58, KeyType::kCharacter, 25),
      tag("PRIMARYKEY", "table_name+table_id+attr_key", 80, KeyType::kCharacter, 15),
      tag("SESVERQUEST", "session_id+STR(version,2,0)+STR(order,3,0)", 12),
      tag("EXAMVERQ", "exam_id+STR(version,2,0)+quest_num", 12),
      tag("EDIT_PSWD", "edit_pswd", 1, KeyType::kLogical),
      tag("DATE", "date", 8, KeyType::kDate),
      tag("TYPE", "type", 8, KeyType::kNumeric),
      tag("ORDER_DESC", "order", 8, KeyType::kNumeric, 0, true),
      tag("LONGEST", "k", 240),
  };
  // One key per record per tag, with record numbers 1 to 6000.
  const uint32_t records = 6000;
  std::mt19937 rng(99);
  std::vector<std::vector<Pair>> perTag(descriptions.size());
  for (uint32_t r = 1; r <= records; ++r) {
    for (size_t t = 0; t < descriptions.size(); ++t)
      perTag[t].emplace_back(randomKey(rng, descriptions[t]), r);
  }
  TestFolder dir;
  std::string firstBytes;
  // Workers 0: add() from the caller then write(); else buildParallel() on that many threads.
  static const struct {
    const char* name;
    size_t budget;
    unsigned workers;
  } kPaths[] = {{"in memory", size_t{256} << 20, 0},
                {"through runs", 64 * 1024, 0},
                {"in memory, 2 workers", size_t{256} << 20, 2},
                {"through runs, 3 workers", 64 * 1024, 3},
                {"in memory, more workers than tags", size_t{256} << 20, 16}};
  for (const auto& path : kPaths) {
    std::string file = (dir / (std::string(path.name) + ".cdx")).string();
    auto builder = IndexBuilder::create(systemEnv(), descriptions,
                                        SortOptions{path.budget, dir.path().string()});
    ASSERT_TRUE(builder.isOk()) << builder.status().toString();
    if (path.workers == 0) {
      // Keys are added record by record, interleaving all tags, on the calling thread.
      for (uint32_t r = 0; r < records; ++r) {
        for (size_t t = 0; t < descriptions.size(); ++t) {
          ASSERT_TRUE(builder->add(t, perTag[t][r].first, perTag[t][r].second).isOk());
        }
      }
      ASSERT_TRUE(builder->write(file).isOk());
    } else {
      // The callback is run once per tag index and adds that tag's pairs.
      Status built = builder->buildParallel(file, path.workers, [&](size_t t) -> Status {
        for (const Pair& p : perTag[t]) VELDIAG_RETURN_IF_ERROR(builder->add(t, p.first, p.second));
        return Status::ok();
      });
      ASSERT_TRUE(built.isOk()) << built.toString();
    }
    std::string bytes = readBytes(file);
    // The first path's bytes are the reference. Every other sort path and worker count must
    // produce the identical file.
    if (firstBytes.empty()) {
      firstBytes = bytes;
    } else {
      EXPECT_TRUE(bytes == firstBytes) << path.name << " changed the file";
    }
    auto cdx = CdxFile::open(systemEnv(), file, {OpenMode::kReadOnly});
    ASSERT_TRUE(cdx.isOk()) << cdx.status().toString();
    ASSERT_EQ((*cdx)->tags().size(), descriptions.size());
    for (size_t t = 0; t < descriptions.size(); ++t) {
      auto at = (*cdx)->findTag(descriptions[t].name);
      ASSERT_TRUE(at.has_value()) << descriptions[t].name;
      ASSERT_EQ(*at, t);
      (*cdx)->setKeyType(t, descriptions[t].keyType);
      const TagInfo& info = (*cdx)->tags()[t];
      EXPECT_EQ(info.uniqueCode, descriptions[t].uniqueCode);
      // Model: sorted by key then record; a unique tag keeps the lowest record of each key.
      std::vector<Pair> model = perTag[t];
      std::sort(model.begin(), model.end());
      if (descriptions[t].uniqueCode) {
        model.erase(std::unique(model.begin(), model.end(),
                                [](const Pair& a, const Pair& b) { return a.first == b.first; }),
                    model.end());
      }
      if (descriptions[t].isDescending) std::reverse(model.begin(), model.end());
      std::vector<Pair> walked;
      TagCursor cursor(**cdx, t);
      ASSERT_TRUE(cursor.top().isOk());
      while (cursor.isOnEntry()) {
        walked.emplace_back(std::string(cursor.key()), cursor.recordNumber());
        ASSERT_TRUE(cursor.next().isOk());
      }
      EXPECT_TRUE(walked == model) << descriptions[t].name << " " << path.name;
      auto faults = (*cdx)->verifyTag(t, VerifyExpectations{model.size(), records});
      // The message reads faults.front(), which exists only when the check fails.
      EXPECT_TRUE(faults.empty()) << faults.front();
      // Every leaf but the last is full: the next key would not have fitted.
      std::vector<Node> leaves = leavesOf(bytes, info);
      uint8_t fill = fillByte(descriptions[t].keyType);
      for (size_t i = 0; i + 1 < leaves.size(); ++i) {
        // Appending the next leaf's first key and record number to a copy must make leafBytesUsed
        // return -1. This proves the builder closed each leaf only when the next entry no longer
        // fitted.
        Node grown = leaves[i];
        grown.keys.append(leaves[i + 1].key(0));
        grown.recnos.push_back(leaves[i + 1].recnos[0]);
        EXPECT_EQ(leafBytesUsed(grown, fill), -1) << descriptions[t].name << " leaf " << i;
      }
    }
    // After each tag is checked on its own, the whole file must pass the structural check too.
    EXPECT_TRUE((*cdx)->verifyFile().empty());
  }
}

// Tag 1 is numeric and unique. Its pre-built entry, record 77, is not in the model, so the walk
// equals the model only if buildTag replaces the tag's old contents.
TEST(IndexBuilder, RebuildsATagInsideAnOpenFile) {
  TestFolder dir;
  std::string path = (dir / "r.cdx").string();
  auto cdx = CdxFile::create(systemEnv(), path,
                             {tag("A", "a", 5), tag("B", "b", 8, KeyType::kNumeric, 25)});
  ASSERT_TRUE(cdx.isOk());
  ASSERT_TRUE((*cdx)->insert(1, std::string(8, 'x'), 77).isOk());
  std::mt19937 rng(3);
  std::set<Pair> model;
  // 12-byte records with a 4096-byte budget spill every 94 pairs, so buildTag reads from merged
  // runs.
  KeySorter keys(systemEnv(), 8, SortOptions{4096, dir.path().string()});
  for (uint32_t r = 1; r <= 3000; ++r) {
    Key8 k = encodeNumeric(double(rng() % 500));
    std::string key(k.begin(), k.end());
    ASSERT_TRUE(keys.add(key, r).isOk());
    // Only the first record seen for a key enters the model. Because r climbs, that is the lowest
    // record, as in a unique tag.
    bool isNew =
        std::none_of(model.begin(), model.end(), [&](const Pair& p) { return p.first == key; });
    if (isNew) model.insert({key, r});
  }
  ASSERT_TRUE(keys.finish().isOk());
  // The sorter must be finished before buildTag reads it.
  ASSERT_TRUE((*cdx)->buildTag(1, keys).isOk());
  TagCursor cursor(**cdx, 1);
  std::vector<Pair> walked;
  ASSERT_TRUE(cursor.top().isOk());
  while (cursor.isOnEntry()) {
    walked.emplace_back(std::string(cursor.key()), cursor.recordNumber());
    ASSERT_TRUE(cursor.next().isOk());
  }
  EXPECT_EQ(walked, std::vector<Pair>(model.begin(), model.end()));
  EXPECT_TRUE((*cdx)->verifyTag(1, VerifyExpectations{model.size(), 3000}).empty());
  // Upkeep goes on in the rebuilt tree.
  Key8 fresh = encodeNumeric(1e6);
  ASSERT_TRUE((*cdx)->insert(1, std::string(fresh.begin(), fresh.end()), 3001).isOk());
  EXPECT_TRUE((*cdx)->verifyTag(1, VerifyExpectations{model.size() + 1, 3001}).empty());
}

TEST(IndexBuilder, FailedWriteLeavesTheOldFile) {
  TestFolder dir;
  std::string path = (dir / "keep.cdx").string();
  writeBytes(path, "old index");
  auto builder = IndexBuilder::create(systemEnv(), {tag("A", "a", 4)});
  ASSERT_TRUE(builder.isOk());
  ASSERT_TRUE(builder->add(0, "abcd", 1).isOk());
  // The target folder does not exist, so the write fails, and the file at the other path keeps its
  // bytes.
  EXPECT_FALSE(builder->write((dir / "no/such/folder/x.cdx").string()).isOk());
  EXPECT_EQ(readBytes(path), "old index");
  EXPECT_TRUE(builder->write(path).isOk() == false);  // one write per builder
}

// A tag that cannot be filled fails the whole build with its own failure, whichever worker ran
// it; the old file stays and no temporary file is left behind.
TEST(IndexBuilder, FailedParallelBuildLeavesTheOldFile) {
  TestFolder dir;
  std::string path = (dir / "keep.cdx").string();
  writeBytes(path, "old index");
  // The failing tag is the first in one round and the last in the other. With 2 workers and 3
  // tags, the failure is picked up whichever worker runs it.
  for (size_t failing : {size_t{0}, size_t{2}}) {
    auto builder =
        IndexBuilder::create(systemEnv(), {tag("A", "a", 4), tag("B", "b", 4), tag("C", "c", 4)},
                             SortOptions{4096, dir.path().string()});
    ASSERT_TRUE(builder.isOk());
    Status st = builder->buildParallel(path, 2, [&](size_t t) -> Status {
      for (uint32_t r = 1; r <= 2000; ++r)
        VELDIAG_RETURN_IF_ERROR(builder->add(t, std::to_string(1000 + r % 7000), r));
      if (t == failing) return Status::ioError("records unreadable");
      return Status::ok();
    });
    EXPECT_EQ(st.code(), StatusCode::kIoError) << failing;
    EXPECT_EQ(st.message(), "records unreadable");
    EXPECT_EQ(readBytes(path), "old index");
    // The temporary file, named as the target plus .vdtmp, must be gone after the failure.
    EXPECT_FALSE(std::filesystem::exists(path + ".vdtmp"));
  }
  // A key of the wrong length, as add() refuses it on one thread.
  auto builder = IndexBuilder::create(systemEnv(), {tag("A", "a", 4), tag("B", "b", 4)});
  ASSERT_TRUE(builder.isOk());
  Status st = builder->buildParallel(
      path, 2, [&](size_t t) -> Status { return builder->add(t, t == 1 ? "toolong" : "abcd", 1); });
  EXPECT_EQ(st.code(), StatusCode::kInvalidArgument);
  EXPECT_EQ(readBytes(path), "old index");
}

// The old file has mode owner read-write plus group read. The file written in its place, here
// holding an empty tag since no keys are added, must keep those bits and still open.
TEST(IndexBuilder, ReplacedIndexKeepsItsPermissions) {
  TestFolder dir;
  std::string path = (dir / "perm.cdx").string();
  writeBytes(path, "old index");
  std::filesystem::permissions(path, std::filesystem::perms::owner_read |
                                         std::filesystem::perms::owner_write |
                                         std::filesystem::perms::group_read);
  auto builder = IndexBuilder::create(systemEnv(), {tag("A", "a", 4)});
  ASSERT_TRUE(builder.isOk());
  ASSERT_TRUE(builder->write(path).isOk());
  EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                std::filesystem::perms::group_read);
  EXPECT_TRUE(CdxFile::open(systemEnv(), path).isOk());
}

}  // namespace
}  // namespace veldiag::dbf::cdx
