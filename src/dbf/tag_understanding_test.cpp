// Tags as other FoxPro-family engines write them, built byte by byte: a tag over a nullable
// field (options 0x02, one NULL marker byte before each key), a tag over a long field name of a
// database container's table, and tags whose expressions this engine cannot evaluate (which
// open as "not understood": reading goes on, their walks and seeks and every change are
// refused with a code that is not damage).
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>

#include "base/bytes.h"
#include "dbf/engine.h"
#include "dbf/production_index.h"
#include "dbf/table_verify.h"
#include "dbf/testing/table_expect.h"
#include "dbf/testing/test_tables.h"
#include "platform/testing/test_env.h"
#include "platform/testing/test_folder.h"

namespace veldiag::dbf {

using platform::testing::readBytes;
using platform::testing::systemEnv;
using platform::testing::TestFolder;
using platform::testing::writeBytes;
namespace {

using namespace testing;

// ---- .dbf bytes ----

struct Column {
  const char* name;
  char type;
  int length;
  uint8_t flags = 0;
};

// A Visual FoxPro table (version 0x30, code page 0x03, 263-byte backlink); each record is given
// whole, deletion flag first. hasIndex sets the production-index flag.
std::string vfpTable(const std::vector<Column>& columns, const std::vector<std::string>& records,
                     bool hasIndex = true) {
  size_t recordLength = 1;
  for (const auto& c : columns) recordLength += size_t(c.length);
  size_t headerLength = 32 + 32 * columns.size() + 1 + 263;
  std::string out(headerLength, '\0');
  auto* h = reinterpret_cast<uint8_t*>(out.data());
  h[0] = 0x30;
  h[1] = 124;  // 2024-01-31
  h[2] = 1;
  h[3] = 31;
  writeLE32(h + 4, uint32_t(records.size()));
  writeLE16(h + 8, uint16_t(headerLength));
  writeLE16(h + 10, uint16_t(recordLength));
  h[28] = hasIndex ? 0x01 : 0x00;
  h[29] = 0x03;
  uint32_t offset = 1;
  for (size_t i = 0; i < columns.size(); ++i) {
    uint8_t* d = h + 32 + 32 * i;
    std::copy_n(columns[i].name, std::min<size_t>(10, std::strlen(columns[i].name)), d);
    d[11] = uint8_t(columns[i].type);
    writeLE32(d + 12, offset);
    d[16] = uint8_t(columns[i].length);
    d[18] = columns[i].flags;
    offset += uint32_t(columns[i].length);
  }
  h[32 + 32 * columns.size()] = 0x0D;
  for (const auto& r : records) {
    EXPECT_EQ(r.size(), recordLength);
    out += r;
  }
  out += char(0x1A);
  return out;
}

std::string le32(int32_t v) {
  std::string s(4, '\0');
  writeLE32(reinterpret_cast<uint8_t*>(s.data()), uint32_t(v));
  return s;
}

// ---- .cdx bytes ----

struct TagBytes {
  std::string name;
  std::string key;
  std::string forText;
  uint8_t options;  // as stored
  uint16_t keyLength;
  char fill;  // the trailing byte compression leaves out: blank for character keys, else NUL
  std::vector<std::pair<std::string, uint32_t>> entries;  // in key order
};

int bitsFor(uint32_t n) { return std::max(1, int(std::bit_width(n))); }

// One root leaf holding every entry: duplicate and trailing counts each get the bits their key
// length needs, the record number the rest of the smallest entry size that holds the largest.
std::string leafPage(uint16_t keyLength, char fill,
                     const std::vector<std::pair<std::string, uint32_t>>& entries) {
  std::string page(512, '\0');
  auto* p = reinterpret_cast<uint8_t*>(page.data());
  int countBits = bitsFor(keyLength);
  uint32_t maxRecno = 1;
  for (auto& e : entries) maxRecno = std::max(maxRecno, e.second);
  int entrySize = 1;
  while (8 * entrySize - 2 * countBits < bitsFor(maxRecno)) ++entrySize;
  int recBits = 8 * entrySize - 2 * countBits;
  writeLE16(p, 3);  // root leaf
  writeLE16(p + 2, uint16_t(entries.size()));
  writeLE32(p + 4, 0xFFFFFFFF);
  writeLE32(p + 8, 0xFFFFFFFF);
  writeLE32(p + 14, uint32_t((uint64_t{1} << recBits) - 1));
  p[18] = uint8_t((1 << countBits) - 1);
  p[19] = uint8_t((1 << countBits) - 1);
  p[20] = uint8_t(recBits);
  p[21] = uint8_t(countBits);
  p[22] = uint8_t(countBits);
  p[23] = uint8_t(entrySize);
  size_t keyEnd = 512;
  size_t used = 0;
  std::string previous;
  for (size_t i = 0; i < entries.size(); ++i) {
    const std::string& key = entries[i].first;
    EXPECT_EQ(key.size(), keyLength);
    uint32_t trl = 0;
    while (trl < keyLength && key[keyLength - 1 - trl] == fill) ++trl;
    uint32_t dup = 0;
    while (i > 0 && dup < keyLength - trl && key[dup] == previous[dup]) ++dup;
    uint64_t packed =
        entries[i].second | uint64_t(dup) << recBits | uint64_t(trl) << (recBits + countBits);
    for (int b = 0; b < entrySize; ++b)
      p[24 + i * size_t(entrySize) + size_t(b)] = uint8_t(packed >> (8 * b));
    std::string stored = key.substr(dup, keyLength - dup - trl);
    keyEnd -= stored.size();
    std::copy(stored.begin(), stored.end(), page.begin() + long(keyEnd));
    used += size_t(entrySize) + stored.size();
    previous = key;
  }
  writeLE16(p + 12, uint16_t(488 - used));
  return page;
}

std::string tagHeader(uint32_t root, uint16_t keyLength, uint8_t options, const std::string& key,
                      const std::string& forText) {
  std::string h(1024, '\0');
  auto* p = reinterpret_cast<uint8_t*>(h.data());
  writeLE32(p, root);
  writeLE16(p + 12, keyLength);
  p[14] = options;
  p[15] = 0x01;
  writeLE16(p + 504, uint16_t(key.size() + 1));
  writeLE16(p + 506, uint16_t(forText.size() + 1));
  writeLE16(p + 508, 0);
  writeLE16(p + 510, uint16_t(key.size() + 1));
  std::string pool = key + '\0' + forText + '\0';
  std::copy(pool.begin(), pool.end(), h.begin() + 512);
  return h;
}

// The directory at 0 and its leaf at 0x400, then each tag's header and root leaf.
std::string cdxFile(const std::vector<TagBytes>& tags) {
  std::vector<std::pair<std::string, uint32_t>> names;
  std::string body;
  uint32_t at = 0x600;
  for (const auto& t : tags) {
    std::string padded = t.name;
    padded.resize(10, ' ');
    names.emplace_back(padded, at);
    body += tagHeader(at + 0x400, t.keyLength, t.options, t.key, t.forText);
    body += leafPage(t.keyLength, t.fill, t.entries);
    at += 0x600;
  }
  std::sort(names.begin(), names.end());
  return tagHeader(0x400, 10, 0xE0, "", "") + leafPage(10, ' ', names) + body;
}

// ---- helpers ----

// ---- a tag over a nullable integer field ----

// PROJECTID on an I field that allows NULL, as Visual FoxPro writes it: options 0x62, key
// length 5, keys 80 80 00 00 01, 80 80 00 00 02 (0x80, then value + 2^31 big-endian); a NULL
// key is five zero bytes and sorts first.
const std::vector<Column> kProjectColumns = {
    {"PROJECTID", 'I', 4, 0x02}, {"TITLE", 'C', 6}, {"_NullFlags", '0', 1, 0x05}};

std::string projectRecord(int32_t id, const char* title, bool isNull) {
  std::string t(title);
  t.resize(6, ' ');
  return std::string(" ") + (isNull ? le32(0) : le32(id)) + t + char(isNull ? 0x01 : 0x00);
}

std::string nullableKey(int32_t v) {
  std::string k(1, char(0x80));
  uint32_t u = uint32_t(v) ^ 0x80000000u;
  for (int s = 24; s >= 0; s -= 8) k += char((u >> s) & 0xFF);
  return k;
}

const std::string kNullKey(5, '\0');

void writeProjects(const TestFolder& dir) {
  writeBytes(
      dir / "projects.dbf",
      vfpTable(kProjectColumns, {projectRecord(1, "ALPHA", false), projectRecord(2, "BETA", false),
                                 projectRecord(0, "", true), projectRecord(5, "DELTA", false)}));
  writeBytes(
      dir / "projects.cdx",
      cdxFile({{"PROJECTID",
                "projectid",
                "",
                0x62,
                5,
                '\0',
                {{kNullKey, 3}, {nullableKey(1), 1}, {nullableKey(2), 2}, {nullableKey(5), 4}}}}));
}

TEST(NullableTag, ReadsSeeksAndVerifiesTheKeysVisualFoxProWrites) {
  TestFolder dir;
  writeProjects(dir);
  for (AccessMode mode : {AccessMode::kReadOnly, AccessMode::kExclusive}) {
    Engine engine(systemEnv());
    engine.setAccessMode(mode);
    auto t = engine.open(dir / "projects.dbf");
    ASSERT_NE(t, nullptr) << engine.lastFailure().toString();
    Tag* tag = t->tag("projectid");
    ASSERT_NE(tag, nullptr);
    EXPECT_TRUE(tag->isUnderstood()) << tag->whyNotUnderstood();
    EXPECT_TRUE(tag->isNullable());
    ASSERT_EQ(t->tagSelect(tag), kOk);
    EXPECT_EQ(walkOrder(*t), (std::vector<uint32_t>{3, 1, 2, 4}));  // NULL first
    EXPECT_EQ(t->seek("2"), kOk);
    EXPECT_EQ(t->recNo(), 2u);
    EXPECT_EQ(t->seek("3"), kAfter);
    EXPECT_EQ(t->recNo(), 4u);
    expectSound(*t);
  }
}

TEST(NullableTag, KeepsUpAppendsAndChangesAndRebuildsTheSameBytes) {
  TestFolder dir;
  writeProjects(dir);
  Engine engine(systemEnv());
  engine.setAccessMode(AccessMode::kExclusive);
  auto t = engine.open(dir / "projects.dbf");
  ASSERT_NE(t, nullptr) << engine.lastFailure().toString();
  Field* id = t->field("projectid");
  Field* nulls = t->field("_nullflags");
  ASSERT_NE(id, nullptr);
  ASSERT_NE(nulls, nullptr);
  // Record 5: the value 3. Record 6: NULL.
  for (bool isNull : {false, true}) {
    ASSERT_EQ(t->appendStart(false), kOk);
    t->blank();
    ASSERT_EQ(id->assignDouble(3), kOk);
    ASSERT_EQ(nulls->assignText(std::string(1, isNull ? '\x01' : '\x00')), kOk);
    ASSERT_EQ(t->append(), kOk);
  }
  // Record 2 becomes NULL, record 3 (NULL) gets the value 7.
  ASSERT_EQ(t->go(2), kOk);
  ASSERT_EQ(nulls->assignText(std::string(1, '\x01')), kOk);
  ASSERT_EQ(t->go(3), kOk);
  ASSERT_EQ(id->assignDouble(7), kOk);
  ASSERT_EQ(nulls->assignText(std::string(1, '\x00')), kOk);
  ASSERT_EQ(t->go(1), kOk);
  ASSERT_EQ(t->tagSelect(t->tag("projectid")), kOk);
  const std::vector<uint32_t> kOrder = {2, 6, 1, 5, 4, 3};  // NULLs by record number, then 1 3 5 7
  EXPECT_EQ(walkOrder(*t), kOrder);
  expectSound(*t);

  ASSERT_EQ(t->reindex(), kOk);
  ASSERT_EQ(t->tagSelect(t->tag("projectid")), kOk);  // the check left record order
  EXPECT_EQ(walkOrder(*t), kOrder);
  expectSound(*t);
  ASSERT_EQ(t->close(), kOk);
  // The rebuilt tag keeps options 0x62 and key length 5 (header at 0x600).
  std::string cdx = readBytes(dir / "projects.cdx");
  ASSERT_GE(cdx.size(), 0x600u + 16);
  EXPECT_EQ(uint8_t(cdx[0x600 + 14]), 0x62);
  EXPECT_EQ(readLE16(reinterpret_cast<const uint8_t*>(cdx.data()) + 0x600 + 12), 5);
}

TEST(NullableTag, ATagWeCreateOverANullableFieldGetsTheMarkerByte) {
  std::vector<FieldInfo> fields = {fieldOf("PROJECTID", 'I', 4), fieldOf("TITLE", 'C', 6),
                                   fieldOf("_NULLFLAGS", '0', 1)};
  fields[0].flags = 0x02;
  fields[2].flags = 0x05;
  assignFieldOffsets(fields);
  const struct {
    const char* expression;
    bool isVisual;
    bool isNullable;
    int keyLength;
  } kCases[] = {
      {"projectid", true, true, 5},
      {"STR(projectid,6)+title", true, true, 13},
      {"title", true, false, 6},
      {"projectid", false, false, 4},  // outside Visual FoxPro the flag means nothing
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.expression);
    auto d = ProductionIndex::describeTag(fields, {"T", c.expression, "", 0, false}, c.isVisual);
    ASSERT_TRUE(d.isOk()) << d.status().toString();
    EXPECT_EQ(d->isNullable, c.isNullable);
    EXPECT_EQ(d->keyLength, c.keyLength);
  }
}

// ---- a tag over a long field name ----

TEST(LongNameTag, ResolvesTheStoredTenCharacterField) {
  TestFolder dir;
  auto record = [](const char* company) {
    std::string c(company);
    c.resize(12, ' ');
    return " " + c;
  };
  writeBytes(dir / "customers.dbf",
             vfpTable({{"COMPANYNAM", 'C', 12}}, {record("Zeta"), record("acme")}));
  auto key = [](const char* k) {
    std::string s(k);
    s.resize(12, ' ');
    return s;
  };
  writeBytes(dir / "customers.cdx", cdxFile({{"COMPANYNAM",
                                              "UPPER(companyname)",
                                              "",
                                              0x60,
                                              12,
                                              ' ',
                                              {{key("ACME"), 2}, {key("ZETA"), 1}}}}));
  Engine engine(systemEnv());
  engine.setAccessMode(AccessMode::kExclusive);
  auto t = engine.open(dir / "customers.dbf");
  ASSERT_NE(t, nullptr) << engine.lastFailure().toString();
  Tag* tag = t->tag("companynam");
  ASSERT_NE(tag, nullptr);
  EXPECT_TRUE(tag->isUnderstood()) << tag->whyNotUnderstood();
  ASSERT_EQ(t->tagSelect(tag), kOk);
  EXPECT_EQ(t->seek("ZETA"), kOk);
  EXPECT_EQ(t->recNo(), 1u);
  expectSound(*t);
}

// ---- tags this engine cannot evaluate ----

TEST(NotUnderstoodTag, OpensForReadingAndRefusesWalksSeeksAndEveryChange) {
  TestFolder dir;
  auto record = [](const char* name) {
    std::string n(name);
    n.resize(6, ' ');
    return " " + n;
  };
  writeBytes(dir / "t.dbf", vfpTable({{"NAME", 'C', 6}}, {record("PEAR"), record("APPLE")}));
  auto key = [](const char* k, size_t n) {
    std::string s(k);
    s.resize(n, ' ');
    return s;
  };
  const std::vector<std::pair<std::string, uint32_t>> kByName = {{key("APPLE", 6), 2},
                                                                 {key("PEAR", 6), 1}};
  writeBytes(
      dir / "t.cdx",
      cdxFile({
          {"NAME", "UPPER(name)", "", 0x60, 6, ' ', kByName},
          {"ODD", "SOUNDEX(name)", "", 0x60, 4, ' ', {{key("A140", 4), 2}, {key("P600", 4), 1}}},
          {"ODDFOR", "name", "EMPTY(name)", 0x68, 6, ' ', {}},
          {"WIDE", "name+name", "", 0x60, 6, ' ', kByName},  // gives 12 bytes, holds 6
      }));
  const std::string dbfBefore = readBytes(dir / "t.dbf");
  const std::string cdxBefore = readBytes(dir / "t.cdx");

  for (AccessMode mode : {AccessMode::kReadOnly, AccessMode::kShared, AccessMode::kExclusive}) {
    SCOPED_TRACE(int(mode));
    Engine engine(systemEnv());
    engine.setAccessMode(mode);
    auto t = engine.open(dir / "t.dbf");
    ASSERT_NE(t, nullptr) << engine.lastFailure().toString();
    std::vector<std::string> notUnderstood;
    for (Tag* tag : t->tags()) {
      if (!tag->isUnderstood())
        notUnderstood.push_back(tag->name() + ": " + tag->whyNotUnderstood());
    }
    ASSERT_EQ(notUnderstood.size(), 3u);
    EXPECT_NE(notUnderstood[0].find("SOUNDEX"), std::string::npos) << notUnderstood[0];
    EXPECT_NE(notUnderstood[1].find("FOR"), std::string::npos) << notUnderstood[1];
    EXPECT_NE(notUnderstood[2].find("12 bytes"), std::string::npos) << notUnderstood[2];

    // Reading in record order and by the understood tag goes on.
    ASSERT_EQ(t->tagSelect(t->tag("name")), kOk);
    EXPECT_EQ(walkOrder(*t), (std::vector<uint32_t>{2, 1}));
    // The others cannot be walked or sought.
    ASSERT_EQ(t->tagSelect(t->tag("odd")), kOk);
    EXPECT_EQ(t->top(), kErrTagNotUnderstood);
    EXPECT_NE(t->lastStatus().reason.find("ODD"), std::string::npos);
    EXPECT_EQ(t->seek("A140"), kErrTagNotUnderstood);
    ASSERT_EQ(t->tagSelect(nullptr), kOk);

    // The check names no fault: a tag we do not understand is our limit.
    TableVerdict verdict = verifyTable(*t);
    EXPECT_TRUE(verdict.isSound());
    ASSERT_EQ(verdict.tags.size(), 4u);
    EXPECT_TRUE(verdict.tags[0].notUnderstood.empty());
    EXPECT_EQ(verdict.tags[0].keyCount, 2u);
    EXPECT_FALSE(verdict.tags[1].notUnderstood.empty());

    // Every change is refused before anything is written, with a code that is not damage.
    int expected = mode == AccessMode::kReadOnly ? kErrReadOnly : kErrTagNotUnderstood;
    EXPECT_EQ(t->appendStart(false), expected);
    ASSERT_EQ(t->go(1), kOk);
    EXPECT_EQ(t->field("name")->assignText("PLUM"), expected);
    EXPECT_EQ(t->deleteRecord(), expected);
    EXPECT_EQ(t->pack(), expected);
    EXPECT_EQ(t->reindex(), expected);
    EXPECT_EQ(t->close(), kOk);
    EXPECT_EQ(readBytes(dir / "t.dbf").substr(4), dbfBefore.substr(4));
    EXPECT_EQ(readBytes(dir / "t.cdx"), cdxBefore);
  }
  EXPECT_NE(statusCodeFor(kErrTagNotUnderstood), StatusCode::kCorruption);
  EXPECT_EQ(toStatus(CodeStatus::fail(kErrTagNotUnderstood, "x")).code(), StatusCode::kUnsupported);
}

}  // namespace
}  // namespace veldiag::dbf
