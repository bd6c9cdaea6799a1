// The header's fixed 32-byte start as stored, and the names `table info` gives its version
// byte and code-page mark.
#include "dbf/table_header.h"

#include <gtest/gtest.h>

#include <string>

#include "base/bytes.h"
#include "dbf/dbf_layout.h"
#include "dbf/testing/test_tables.h"
#include "platform/testing/byte_patch.h"

namespace veldiag::dbf {
namespace {

using namespace testing;
using platform::testing::withByte;

std::string twoFieldTable() {
  return tableBytes(kVersionFoxBase, {fieldOf("NAME", 'C', 10), fieldOf("QTY", 'N', 5)},
                    {"ALPHA        12", "BETA         -3"});
}

TEST(HeaderPrefix, IsTheStoredBytesOfATableTheEngineRefuses) {
  // Version 0x99, stored year 126, 70000 records, header length 0x0123, record length 0x4567:
  // decodeTableHeader refuses this, the prefix still says what is there.
  std::string bytes = twoFieldTable();
  auto* p = reinterpret_cast<uint8_t*>(bytes.data());
  p[kVersionOffset] = 0x99;
  p[kDateOffset] = 126;
  p[kDateOffset + 1] = 13;
  p[kDateOffset + 2] = 40;
  writeLE32(p + kRecordCountOffset, 70000);
  writeLE16(p + kHeaderLengthOffset, 0x0123);
  writeLE16(p + kRecordLengthOffset, 0x4567);
  p[kTableFlagsOffset] = 0x07;
  p[kCodePageOffset] = 0xC9;
  TableHeader decoded;
  ASSERT_EQ(decodeTableHeader(bytes, &decoded).code, kErrVersion);

  const std::optional<HeaderPrefix> prefix = decodeHeaderPrefix(bytes.substr(0, kHeaderSize));
  ASSERT_TRUE(prefix.has_value());
  EXPECT_EQ(prefix->version, 0x99);
  EXPECT_EQ(prefix->storedYear, 126);
  EXPECT_EQ(prefix->month, 13);
  EXPECT_EQ(prefix->day, 40);
  EXPECT_EQ(prefix->recordCount, 70000u);
  EXPECT_EQ(prefix->headerLength, 0x0123);
  EXPECT_EQ(prefix->recordLength, 0x4567);
  EXPECT_EQ(prefix->flags, 0x07);
  EXPECT_EQ(prefix->codePage, 0xC9);
}

TEST(HeaderPrefix, AgreesWithTheFullDecodeOfASoundTable) {
  const std::string bytes = withByte(twoFieldTable(), kCodePageOffset, 0x65);
  TableHeader decoded;
  ASSERT_TRUE(decodeTableHeader(bytes, &decoded).isOk());
  const std::optional<HeaderPrefix> prefix = decodeHeaderPrefix(bytes);
  ASSERT_TRUE(prefix.has_value());
  EXPECT_EQ(prefix->version, decoded.version);
  EXPECT_EQ(prefix->storedYear, decoded.year % 100);
  EXPECT_EQ(prefix->month, decoded.month);
  EXPECT_EQ(prefix->day, decoded.day);
  EXPECT_EQ(prefix->recordCount, 2u);
  EXPECT_EQ(prefix->headerLength, 32 + 2 * 32 + 1);
  EXPECT_EQ(prefix->recordLength, 16);
  EXPECT_EQ(prefix->flags, decoded.flags);
  EXPECT_EQ(prefix->codePage, 0x65);
}

TEST(HeaderPrefix, NeedsAllThirtyTwoBytes) {
  const std::string bytes = twoFieldTable();
  EXPECT_FALSE(decodeHeaderPrefix(bytes.substr(0, kHeaderSize - 1)).has_value());
  EXPECT_FALSE(decodeHeaderPrefix("").has_value());
  EXPECT_TRUE(decodeHeaderPrefix(bytes.substr(0, kHeaderSize)).has_value());
  EXPECT_EQ(declaredHeaderLength(bytes.substr(0, kHeaderSize - 1)), 0);
  EXPECT_EQ(declaredHeaderLength(bytes), 32 + 2 * 32 + 1);
}

TEST(HeaderNames, VersionBytesAndCodePageMarks) {
  const struct {
    uint8_t version;
    const char* name;
  } kVersions[] = {
      {kVersionFoxBase, "FoxPro 2.x, no memo"},
      {kVersionFoxProMemo, "FoxPro 2.x with memo"},
      {kVersionVisual, "Visual FoxPro"},
      {kVersionVisualAuto, "Visual FoxPro, autoincrement"},
      {kVersionVisualVarchar, "Visual FoxPro, varchar"},
      {0x83, "unknown"},  // dBASE III with .dbt memo: refused, so not named
      {0x00, "unknown"},
  };
  for (const auto& c : kVersions) {
    EXPECT_STREQ(versionName(c.version), c.name) << int(c.version);
  }
  // A DOS page, a Windows page of each range, the Mac page, the marks around the listed ones.
  const struct {
    uint8_t mark;
    const char* name;
  } kMarks[] = {
      {0x00, "none"},    {0x01, "437"},     {0x03, "1252"},    {0x04, "Mac Roman"},
      {0x05, "unknown"}, {0x65, "866"},     {0x69, "620"},     {0x6B, "857"},
      {0x6C, "unknown"}, {0x7B, "932"},     {0x7E, "1256"},    {0xC8, "1250"},
      {0xCC, "1257"},    {0xCD, "unknown"}, {0x96, "unknown"}, {0xFF, "unknown"},
  };
  for (const auto& c : kMarks) {
    EXPECT_STREQ(codePageName(c.mark), c.name) << int(c.mark);
  }
}

}  // namespace
}  // namespace veldiag::dbf
