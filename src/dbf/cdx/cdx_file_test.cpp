// The index file as a whole: the one-tag file of formats.md §3.10 byte for byte, creation and
// reopening, tag lookup by name, uniqueness codes and options kept through a write and a read,
// adding and replacing tags, damaged files refused on open, and the shared-mode lock.
#include "dbf/cdx/cdx_file.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "base/bytes.h"
#include "dbf/cdx/index_builder.h"
#include "dbf/cdx/tag_cursor.h"
#include "platform/testing/byte_patch.h"
#include "platform/testing/test_env.h"
#include "platform/testing/test_folder.h"

namespace veldiag::dbf::cdx {

using platform::testing::cut;
using platform::testing::readBytes;
using platform::testing::systemEnv;
using platform::testing::TestFolder;
using platform::testing::withByte;
using platform::testing::withLE32;
using platform::testing::writeBytes;
namespace {

TagDescription charTag(std::string name, std::string expr, uint16_t length, int unique = 0) {
  TagDescription t;
  t.name = std::move(name);
  t.keyExpression = std::move(expr);
  t.keyLength = length;
  t.uniqueCode = unique;
  return t;
}

std::string workedExampleFile() {
  std::string f(3072, '\0');
  auto put = [&](size_t at, std::initializer_list<int> bytes) {
    for (int b : bytes) f[at++] = char(b);
  };
  // 0x000 tag-of-tags header
  put(0x000, {0x00, 0x04, 0x00, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0x0A, 0x00, 0xE0, 0x01});
  put(502, {0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00});
  // 0x400 its root leaf: E = 3, recBits 16, entry 00 06 60, "NAME", free 481
  put(0x400, {0x03, 0x00, 0x01, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xE1, 0x01,
              0xFF, 0xFF, 0x00, 0x00, 0x0F, 0x0F, 0x10, 0x04, 0x04, 0x03, 0x00, 0x06, 0x60});
  std::memcpy(&f[0x5FC], "NAME", 4);
  // 0x600 tag header
  put(0x600, {0x00, 0x0A, 0x00, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0x0A, 0x00, 0x60, 0x01});
  put(0x600 + 502, {0x00, 0x00, 0x05, 0x00, 0x01, 0x00, 0x00, 0x00, 0x05, 0x00});
  put(0x800, {0x6E, 0x61, 0x6D, 0x65, 0x00, 0x00});
  // 0xA00 tag root leaf
  put(0xA00, {0x03, 0x00, 0x02, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xDC, 0x01,
              0xFF, 0x00, 0x00, 0x00, 0x0F, 0x0F, 0x08, 0x04, 0x04, 0x02, 0x02, 0x50, 0x01, 0x52});
  std::memcpy(&f[0xBF8], "ITHSMALL", 8);
  return f;
}

TEST(CdxFile, WorkedExampleFileByteForByte) {
  TestFolder dir;
  std::string path = (dir / "people.cdx").string();
  {
    auto cdx = CdxFile::create(systemEnv(), path, {charTag("name", "name", 10)});
    ASSERT_TRUE(cdx.isOk()) << cdx.status().toString();
    ASSERT_TRUE((*cdx)->insert(0, "SMITH     ", 1).isOk());
    ASSERT_TRUE((*cdx)->insert(0, "SMALL     ", 2).isOk());
  }
  EXPECT_EQ(readBytes(path), workedExampleFile());

  // And the same bytes built in one go from the records.
  std::string built = (dir / "built.cdx").string();
  auto builder = IndexBuilder::create(systemEnv(), {charTag("NAME", "name", 10)});
  ASSERT_TRUE(builder.isOk());
  ASSERT_TRUE(builder->add(0, "SMITH     ", 1).isOk());
  ASSERT_TRUE(builder->add(0, "SMALL     ", 2).isOk());
  ASSERT_TRUE(builder->write(built).isOk());
  EXPECT_EQ(readBytes(built), workedExampleFile());
}

TEST(CdxFile, ReadsTheWorkedExample) {
  TestFolder dir;
  std::string path = (dir / "people.cdx").string();
  writeBytes(path, workedExampleFile());
  auto cdx = CdxFile::open(systemEnv(), path, {OpenMode::kReadOnly});
  ASSERT_TRUE(cdx.isOk()) << cdx.status().toString();
  ASSERT_EQ((*cdx)->tags().size(), 1u);
  const TagInfo& tag = (*cdx)->tags()[0];
  EXPECT_EQ(tag.name, "NAME");
  EXPECT_EQ(tag.headerOffset, 0x600u);
  EXPECT_EQ(tag.keyLength, 10);
  EXPECT_EQ(tag.keyExpression, "name");
  EXPECT_EQ(tag.forExpression, "");
  TagCursor cursor(**cdx, 0);
  ASSERT_TRUE(cursor.top().isOk());
  EXPECT_EQ(cursor.key(), "SMALL     ");
  EXPECT_EQ(cursor.recordNumber(), 2u);
  ASSERT_TRUE(cursor.next().isOk());
  EXPECT_EQ(cursor.recordNumber(), 1u);
  ASSERT_TRUE(cursor.next().isOk());
  EXPECT_FALSE(cursor.isOnEntry());
  EXPECT_TRUE((*cdx)->verifyFile().empty());
  EXPECT_EQ((*cdx)->insert(0, "JONES     ", 3).code(), StatusCode::kAccessDenied);
}

TEST(CdxFile, TagsKeepNamesOptionsAndUniquenessCodes) {
  TestFolder dir;
  std::string path = (dir / "t.cdx").string();
  TagDescription desc = charTag("Order", "order", 8);
  desc.keyType = KeyType::kNumeric;
  desc.isDescending = true;
  TagDescription withFor = charTag("big", "name", 10);
  withFor.forExpression = "qty > 100";
  std::vector<TagDescription> descriptions = {
      charTag("SESVERQUEST", "session_id+STR(version,2,0)+STR(order,3,0)", 12),
      charTag("ATTR_KEY", "attr_key", 20, 15), charTag("NAME_DATE", "name+DTOC(date,1)", 58, 25),
      desc, withFor};
  ASSERT_TRUE(CdxFile::create(systemEnv(), path, descriptions).isOk());
  auto cdx = CdxFile::open(systemEnv(), path);
  ASSERT_TRUE(cdx.isOk()) << cdx.status().toString();
  const auto& tags = (*cdx)->tags();
  ASSERT_EQ(tags.size(), descriptions.size());
  static const struct {
    const char* stored;
    int uniqueCode;
    uint8_t options;
    bool isDescending;
  } kExpected[] = {{"SESVERQUES", 0, 0x60, false},
                   {"ATTR_KEY", 15, 0x64, false},
                   {"NAME_DATE", 25, 0x61, false},
                   {"ORDER", 0, 0x60, true},
                   {"BIG", 0, 0x68, false}};
  for (size_t i = 0; i < tags.size(); ++i) {
    EXPECT_EQ(tags[i].name, kExpected[i].stored);
    EXPECT_EQ(tags[i].uniqueCode, kExpected[i].uniqueCode) << tags[i].name;
    EXPECT_EQ(tags[i].isCandidate(), kExpected[i].uniqueCode == 15) << tags[i].name;
    EXPECT_EQ(tags[i].options, kExpected[i].options) << tags[i].name;
    EXPECT_EQ(tags[i].isDescending, kExpected[i].isDescending) << tags[i].name;
    EXPECT_EQ(tags[i].keyExpression, descriptions[i].keyExpression);
    EXPECT_EQ(tags[i].forExpression, descriptions[i].forExpression);
    EXPECT_EQ(tags[i].keyLength, descriptions[i].keyLength);
  }
  static const struct {
    const char* lookup;
    std::optional<size_t> found;
  } kLookups[] = {{"SESVERQUEST", 0}, {"sesverques", 0}, {"SesVerQuestion", 0},
                  {"SESVERQ", {}},    {"attr_key", 1},   {"order", 3},
                  {"", {}},           {"missing", {}}};
  for (const auto& l : kLookups) EXPECT_EQ((*cdx)->findTag(l.lookup), l.found) << l.lookup;
}

TEST(CdxFile, BadDefinitionsAreRefused) {
  TestFolder dir;
  static const struct {
    const char* name;
    TagDescription description;
  } kCases[] = {
      {"no name", charTag("", "x", 4)},
      {"blank in the name", charTag("A B", "x", 4)},
      {"key length zero", charTag("A", "x", 0)},
      {"key length 241", charTag("A", "x", 241)},
      {"uniqueness code 1", charTag("A", "x", 4, 1)},
      {"expression too long", charTag("A", std::string(600, 'x'), 4)},
      {"no expression", charTag("A", "", 4)},
  };
  for (const auto& c : kCases) {
    auto cdx = CdxFile::create(systemEnv(), (dir / "bad.cdx").string(), {c.description});
    ASSERT_FALSE(cdx.isOk()) << c.name;
    EXPECT_EQ(cdx.status().code(), StatusCode::kInvalidArgument) << c.name;
  }
  auto twice = CdxFile::create(systemEnv(), (dir / "bad.cdx").string(),
                               {charTag("A", "a", 4), charTag("a", "b", 4)});
  EXPECT_EQ(twice.status().code(), StatusCode::kInvalidArgument);
}

TEST(CdxFile, AddAndReplaceTags) {
  TestFolder dir;
  std::string path = (dir / "t.cdx").string();
  auto cdx = CdxFile::create(systemEnv(), path, {charTag("A", "a", 4)});
  ASSERT_TRUE(cdx.isOk());
  CdxFile& f = **cdx;
  ASSERT_TRUE(f.insert(0, "aaaa", 1).isOk());
  // Enough tags that the directory outgrows one page.
  for (int i = 0; i < 60; ++i) {
    auto added = f.addTag(charTag("T" + std::to_string(i), "x", 6));
    ASSERT_TRUE(added.isOk()) << added.status().toString();
    ASSERT_TRUE(f.insert(*added, "key" + std::to_string(100 + i), uint32_t(i + 1)).isOk());
  }
  auto replaced = f.addTag(charTag("a", "b", 8));
  ASSERT_TRUE(replaced.isOk());
  EXPECT_EQ(f.tags().size(), 61u);
  EXPECT_EQ(f.tags()[*replaced].keyLength, 8);
  EXPECT_EQ(f.tags()[*replaced].keyExpression, "b");
  TagCursor empty(f, *replaced);
  ASSERT_TRUE(empty.top().isOk());
  EXPECT_FALSE(empty.isOnEntry());
  EXPECT_EQ(f.verifyFile(), std::vector<std::string>{});

  auto reopened = CdxFile::open(systemEnv(), path);
  cdx = Result<std::unique_ptr<CdxFile>>(Status::cancelled("closed"));
  ASSERT_TRUE(reopened.isOk()) << reopened.status().toString();
  EXPECT_EQ((*reopened)->tags().size(), 61u);
  auto t7 = (*reopened)->findTag("t7");
  ASSERT_TRUE(t7.has_value());
  TagCursor c(**reopened, *t7);
  ASSERT_TRUE(c.top().isOk());
  EXPECT_EQ(c.key(), "key107");
  EXPECT_EQ(c.recordNumber(), 8u);
}

TEST(CdxFile, DamagedFilesAreRefusedOnOpen) {
  std::string good = workedExampleFile();
  static const struct {
    const char* name;
    std::string bytes;
  } kCases[] = {
      {"empty file", ""},
      {"cut inside the first header", cut(good, 700)},
      {"directory root outside the file", withLE32(good, 0, 0x10000)},
      {"directory key length zero", withByte(good, 12, 0)},
      {"tag header offset not a page", withByte(good, 0x400 + 25, 0x07)},
      {"tag header key length 241", withByte(good, 0x600 + 12, 241)},
      {"tag root not a page", withByte(good, 0x601, 0x0B)},
      {"directory leaf bit widths", withByte(good, 0x400 + 20, 3)},
      {"cut before the tag root", cut(good, 0xA00)},
  };
  TestFolder dir;
  for (const auto& c : kCases) {
    std::string path = (dir / "bad.cdx").string();
    writeBytes(path, c.bytes);
    auto cdx = CdxFile::open(systemEnv(), path, {OpenMode::kReadOnly});
    ASSERT_FALSE(cdx.isOk()) << c.name;
    EXPECT_EQ(cdx.status().code(), StatusCode::kCorruption)
        << c.name << ": " << cdx.status().toString();
  }
  auto missing = CdxFile::open(systemEnv(), (dir / "none.cdx").string());
  EXPECT_EQ(missing.status().code(), StatusCode::kNotFound);
}

TEST(CdxFile, SharedWritersSeeEachOthersChanges) {
  TestFolder dir;
  std::string path = (dir / "s.cdx").string();
  ASSERT_TRUE(CdxFile::create(systemEnv(), path, {charTag("K", "k", 6)}).isOk());
  for (bool trustCounter : {false, true}) {
    OpenOptions shared{OpenMode::kReadWrite, Sharing::kShared, trustCounter,
                       std::chrono::milliseconds(2000)};
    auto a = CdxFile::open(systemEnv(), path, shared);
    auto b = CdxFile::open(systemEnv(), path, shared);
    ASSERT_TRUE(a.isOk() && b.isOk());
    uint32_t base = trustCounter ? 1000 : 0;
    // Alternate writers; each must see the pages the other wrote (splits included).
    for (uint32_t i = 1; i <= 400; ++i) {
      CdxFile& w = (i % 2) ? **a : **b;
      char key[8];
      std::snprintf(key, sizeof key, "%06u", (i * 7919) % 1000);
      ASSERT_TRUE(w.insert(0, key, base + i).isOk()) << i;
    }
    for (CdxFile* f : {a->get(), b->get()}) {
      TagCursor c(*f, 0);
      ASSERT_TRUE(c.top().isOk());
      size_t n = 0;
      while (c.isOnEntry()) {
        n += c.recordNumber() > base ? 1 : 0;
        ASSERT_TRUE(c.next().isOk());
      }
      EXPECT_EQ(n, 400u);
      EXPECT_TRUE(f->verifyTag(0).empty());
    }
    // While one holds the lock, the other cannot take it.
    ASSERT_TRUE((*a)->lock().isOk());
    auto c = CdxFile::open(
        systemEnv(), path,
        {OpenMode::kReadOnly, Sharing::kShared, false, std::chrono::milliseconds(30)});
    EXPECT_EQ(c.status().code(), StatusCode::kBusy);
    ASSERT_TRUE((*a)->unlock().isOk());
  }
}

TEST(CdxFile, TwoProcessesInsertingLoseNothing) {
  TestFolder dir;
  std::string path = (dir / "p.cdx").string();
  ASSERT_TRUE(CdxFile::create(systemEnv(), path, {charTag("K", "k", 20)}).isOk());
  constexpr uint32_t kPerProcess = 300;
  pid_t children[2];
  for (int p = 0; p < 2; ++p) {
    children[p] = ::fork();
    ASSERT_GE(children[p], 0);
    if (children[p] == 0) {
      auto cdx = CdxFile::open(systemEnv(), path, {OpenMode::kReadWrite, Sharing::kShared});
      int failures = cdx.isOk() ? 0 : 1;
      for (uint32_t i = 0; i < kPerProcess && failures == 0; ++i) {
        uint32_t recno = uint32_t(p) * kPerProcess + i + 1;
        std::string key = std::to_string((recno * 7919u) % 1000) + "-" + std::to_string(recno);
        key.resize(20, ' ');
        failures += (*cdx)->insert(0, key, recno).isOk() ? 0 : 1;
      }
      ::_exit(failures == 0 ? 0 : 1);
    }
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  auto cdx = CdxFile::open(systemEnv(), path, {OpenMode::kReadOnly});
  ASSERT_TRUE(cdx.isOk());
  EXPECT_EQ((*cdx)->verifyTag(0, VerifyExpectations{2 * kPerProcess, 2 * kPerProcess}),
            std::vector<std::string>{});
  EXPECT_TRUE((*cdx)->verifyFile().empty());
}

}  // namespace
}  // namespace veldiag::dbf::cdx
