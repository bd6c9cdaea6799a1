// Tag header codec: the tag-of-tags and tag headers of formats.md §3.10 byte for byte, damaged
// headers refused, and the product's uniqueness codes kept through a write and a read.
#include "dbf/cdx/tag_header.h"

#include <gtest/gtest.h>

#include <cstring>

#include "base/bytes.h"
#include "dbf/cdx/cdx_layout.h"

namespace veldiag::dbf::cdx {
namespace {

HeaderBytes expectedHeader(uint32_t root, uint8_t options, const uint8_t at502[10],
                           const char* pool, size_t poolLength) {
  HeaderBytes b{};
  writeLE32(&b[0], root);
  b[12] = 0x0A;
  b[14] = options;
  b[15] = 0x01;
  std::memcpy(&b[502], at502, 10);
  std::memcpy(&b[512], pool, poolLength);
  return b;
}

TEST(TagHeader, WorkedExampleHeaders) {
  TagHeader top;
  top.rootOffset = 0x400;
  top.keyLength = 10;
  top.options = kOptionTagOfTags;
  const uint8_t topTail[10] = {0, 0, 1, 0, 1, 0, 0, 0, 1, 0};
  EXPECT_EQ(encodeTagHeader(top), expectedHeader(0x400, 0xE0, topTail, "", 0));

  TagHeader name;
  name.rootOffset = 0xA00;
  name.keyLength = 10;
  name.keyExpression = "name";
  const uint8_t nameTail[10] = {0, 0, 5, 0, 1, 0, 0, 0, 5, 0};
  EXPECT_EQ(encodeTagHeader(name), expectedHeader(0xA00, 0x60, nameTail, "name\0\0", 6));
}

TEST(TagHeader, RoundTripKeepsEveryField) {
  static const struct {
    const char* name;
    int uniqueCode;
    bool isDescending;
    const char* forText;
    uint8_t options;
  } kCases[] = {
      {"plain", 0, false, "", 0x60},
      {"unique 25", 25, false, "", 0x61},
      {"candidate 15", 15, false, "", 0x64},
      {"descending with FOR", 0, true, "qty > 100", 0x68},
  };
  for (const auto& c : kCases) {
    TagHeader h;
    h.rootOffset = 0x1000;
    h.keyLength = 58;
    h.options = optionsForUniqueCode(c.uniqueCode);
    h.isDescending = c.isDescending;
    h.keyExpression = "name+DTOC(date,1)";
    h.forExpression = c.forText;
    HeaderBytes bytes = encodeTagHeader(h);
    EXPECT_EQ(bytes[14], c.options) << c.name;
    auto back = decodeTagHeader(bytes.data(), 0x600, 0x2000);
    ASSERT_TRUE(back.isOk()) << c.name << ": " << back.status().toString();
    EXPECT_EQ(back->keyExpression, h.keyExpression) << c.name;
    EXPECT_EQ(back->forExpression, h.forExpression) << c.name;
    EXPECT_EQ(back->isDescending, c.isDescending) << c.name;
    EXPECT_EQ(back->keyLength, 58) << c.name;
    EXPECT_EQ(uniqueCodeForOptions(back->options), c.uniqueCode) << c.name;
  }
}

TEST(TagHeader, DamagedHeadersAreRefused) {
  TagHeader h;
  h.rootOffset = 0xA00;
  h.keyLength = 10;
  h.keyExpression = "name";
  HeaderBytes good = encodeTagHeader(h);
  auto with = [&](size_t at, uint8_t v) {
    HeaderBytes b = good;
    b[at] = v;
    return b;
  };
  static const struct {
    const char* name;
    HeaderBytes bytes;
    size_t offsetInMessage;
  } kCases[] = {
      {"root not page aligned", with(0, 0x01), 0x600},
      {"root past the file", with(2, 0x01), 0x600},
      {"root zero", with(1, 0x00), 0x600},
      {"key length zero", with(12, 0), 0x60C},
      {"key length above 240", with(12, 241), 0x60C},
      {"options without the compact bits", with(14, 0x01), 0x60E},
      {"order neither 0 nor 1", with(502, 7), 0x7F6},
      {"key expression past the pool", with(511, 0x03), 0x7FC},
      {"FOR expression past the pool", with(505, 0x02), 0x7F8},
  };
  for (const auto& c : kCases) {
    auto back = decodeTagHeader(c.bytes.data(), 0x600, 0xC00);
    ASSERT_FALSE(back.isOk()) << c.name;
    EXPECT_EQ(back.status().code(), StatusCode::kCorruption) << c.name;
    char at[16];
    std::snprintf(at, sizeof at, "0x%zX", c.offsetInMessage);
    EXPECT_NE(back.status().message().find(at), std::string::npos)
        << c.name << ": " << back.status().message();
  }
  EXPECT_TRUE(decodeTagHeader(good.data(), 0x600, 0xC00).isOk());
}

}  // namespace
}  // namespace veldiag::dbf::cdx
