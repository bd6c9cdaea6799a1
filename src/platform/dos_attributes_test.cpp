/*
 * Tests the DOS attribute code at two levels: the Samba and NTFS value decoders and the
 * re-encoder, fed hand-built byte strings, and readAttributes, setNormalAttributes and
 * addAttributes on real files in a temporary folder. The file-system tests expect an extended
 * attribute to override what the host shows (a leading dot, missing write permission). They skip
 * themselves where the file system refuses user extended attributes.
 */
#include "platform/dos_attributes.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include "platform/testing/test_folder.h"

namespace veldiag::platform {
namespace {

using namespace std::string_literals;

// Samba's binary form: hex text, NUL, padding to 2, version, level, padding to 4, info.
std::string sambaRecord(std::string hex, uint16_t version, uint32_t attrib) {
  // Trace for sambaRecord("", 4, x): the NUL gives one byte, padded to two. The version's two
  // little-endian bytes are written twice, giving six, padded to eight. Then four 32-bit words
  // follow, with the attribute in the second; version 1 gets two words with the attribute first.
  std::string v = hex + '\0';
  if (v.size() % 2) v += '\0';
  v += char(version & 0xff);
  v += char(version >> 8);
  v += char(version & 0xff);
  v += char(version >> 8);
  while (v.size() % 4) v += '\0';
  auto le32 = [](uint32_t x) {
    return std::string{char(x), char(x >> 8), char(x >> 16), char(x >> 24)};
  };
  if (version == 1) {
    v += le32(attrib) + le32(0);
  } else {
    v += le32(0x11) + le32(attrib) + std::string(16, '\0');
  }
  return v;
}

// A value that is neither hex text nor a whole record of a known version decodes to nullopt. A
// record that is cut short, or has an unknown version, still yields the hex text in front of it.
TEST(DosAttributesTest, DecodesSambaValues) {
  static const struct {
    const char* name;
    std::string value;
    std::optional<uint32_t> expected;
  } kCases[] = {
      {"hex text", "0x22", 0x22},
      {"hex text with NUL", "0x21\0"s, 0x21},
      {"record version 4, empty hex", sambaRecord("", 4, 0x23), 0x23},
      {"record version 3 after hex", sambaRecord("0x20", 3, 0x06), 0x06},
      {"record version 1", sambaRecord("", 1, 0x02), 0x02},
      {"record version 5", sambaRecord("0x1", 5, 0x01), 0x01},
      {"not hex", "hello", std::nullopt},
      {"empty", "", std::nullopt},
      {"record cut short falls back to the hex", "0x20\0\0\4\0"s, 0x20},
      {"unknown version falls back to the hex", sambaRecord("0x4", 9, 0x1), 0x4},
  };
  for (const auto& c : kCases) EXPECT_EQ(decodeSambaDosAttrib(c.value), c.expected) << c.name;
}

// Re-encoding to 0x20 must decode back to 0x20 from both record versions and from hex text with or
// without its NUL; text that is not hex produces nothing.
TEST(DosAttributesTest, ReencodingKeepsTheLayout) {
  for (const std::string& value :
       {sambaRecord("", 4, 0x23), sambaRecord("0x27", 3, 0x27), "0x27"s, "0x27\0"s}) {
    auto encoded = reencodeSambaDosAttrib(value, 0x20);
    ASSERT_TRUE(encoded.has_value());
    EXPECT_EQ(decodeSambaDosAttrib(*encoded), 0x20u);
  }
  EXPECT_FALSE(reencodeSambaDosAttrib("junk", 0).has_value());
}

TEST(DosAttributesTest, DecodesNtfsValues) {
  // These cases expect the four bytes to be read most significant first, and fewer than four bytes
  // to be refused.
  EXPECT_EQ(decodeNtfsAttrib("\0\0\0\x22"s), 0x22u);
  EXPECT_EQ(decodeNtfsAttrib("\0\0\x01\x00"s), 0x100u);
  EXPECT_FALSE(decodeNtfsAttrib("\0\0"s).has_value());
}

TEST(DosAttributesTest, HostSignsWithoutExtendedAttributes) {
  testing::TestFolder tree;
  auto plain = tree.file("plain.txt");
  auto dotted = tree.file(".hidden");
  auto locked = tree.file("locked.dat");
  ::chmod(locked.c_str(), 0444);
  auto folder = tree.folder("sub");
  static const struct {
    std::filesystem::path path;
    uint32_t expected;
  } kCases[] = {
      {plain, 0},
      {dotted, kAttributeHidden},
      {locked, kAttributeReadOnly},
      {folder, kAttributeDirectory},
  };
  for (const auto& c : kCases) {
    auto bits = readAttributes(c.path);
    ASSERT_TRUE(bits.isOk()) << c.path;
    EXPECT_EQ(*bits, c.expected) << c.path;
  }
  // A missing name gives kNotFound, not zero bits.
  EXPECT_EQ(readAttributes(tree.path() / "missing").status().code(), StatusCode::kNotFound);
}

TEST(DosAttributesTest, ExtendedAttributesWinAndNormalClearsThem) {
  testing::TestFolder tree;
  auto file = tree.file(".dotted_but_not_hidden");
  std::string value = sambaRecord("", 4, kAttributeSystem | kAttributeReadOnly);
  if (::setxattr(file.c_str(), "user.DOSATTRIB", value.data(), value.size(), 0) != 0) {
    GTEST_SKIP() << "this file system refuses user extended attributes";
  }
  auto bits = readAttributes(file);
  ASSERT_TRUE(bits.isOk());
  EXPECT_EQ(*bits, kAttributeSystem | kAttributeReadOnly);  // the DOS bits, not the leading dot

  ::chmod(file.c_str(), 0444);
  // The file was also made mode 0444, so reading zero afterwards means both the extended
  // attribute's bits and the lost write permission were cleared.
  ASSERT_TRUE(setNormalAttributes(file).isOk());
  bits = readAttributes(file);
  ASSERT_TRUE(bits.isOk());
  EXPECT_EQ(*bits, 0u);

  ASSERT_TRUE(addAttributes(file, kAttributeHidden).isOk());
  EXPECT_EQ(readAttributes(file).valueOr(0), kAttributeHidden);
}

TEST(DosAttributesTest, AddAttributesCreatesTheHexForm) {
  testing::TestFolder tree;
  auto file = tree.file("f.txt");
  Status added = addAttributes(file, kAttributeHidden | kAttributeReadOnly);
  if (added.code() == StatusCode::kUnsupported) GTEST_SKIP() << added.message();
  ASSERT_TRUE(added.isOk()) << added.toString();
  EXPECT_EQ(readAttributes(file).valueOr(0), kAttributeHidden | kAttributeReadOnly);
}

}  // namespace
}  // namespace veldiag::platform
