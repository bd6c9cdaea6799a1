// Whole-file reads and writes and the byte search.
#include "tablestore/file_bytes.h"

#include <gtest/gtest.h>

#include "tablestore/testing/table_store_fixture.h"

namespace veldiag::tablestore {
namespace {

using namespace std::string_literals;

TEST(FindBytesTest, FindsWholeNamesFromTheGivenPosition) {
  // In this header the first name begins at position 5, and each name is padded with NULs.
  const std::string header = "\x30\0\0\0ID\0\0\0\0\0\0\0\0\0C\0NAME\0\0\0\0\0\0\0C"s;
  static const struct {
    const char* name;
    std::string pattern;
    std::string bytes;
    int64_t from;
    int64_t expected;
  } kCases[] = {
      {"name at the start of the descriptors", "ID", header, 1, 5},
      {"NUL before the name after a run of NULs", "\0NAME"s, header, 1, 17},
      {"prefix of a longer name does not match", "NAM", header, 1, -1},
      {"not there", "SCORE", header, 1, -1},
      {"search from a later position", "ID", "ID\0xxID\0"s, 2, 6},
      {"a pattern of 16 characters gets no NUL", "ABCDEFGHIJKLMNOP", "xxABCDEFGHIJKLMNOPQ", 1, 3},
      {"position past the end", "ID", "ID\0"s, 10, -1},
      {"bytes above 127 compare by code", "\xE9T\xE9", "ab\xE9T\xE9\0"s, 1, 3},
  };
  // Each pattern shorter than 16 gets a NUL appended. "NAM" therefore fails because 'E' follows
  // it, while "ID" from position 2 skips the match at 1 and finds the one at 6.
  for (const auto& c : kCases) {
    EXPECT_EQ(FindBytes(c.pattern, c.bytes, c.from), c.expected) << c.name;
  }
}

class FileBytesTest : public testing::TableStoreTest {};

TEST_F(FileBytesTest, WriteReplacesAndReadGivesEveryByte) {
  std::string path = win("Databases\\Quenvale\\x.bin");
  // NUL, ^Z, CR LF and 0xFF must survive a binary round trip. The 100000 extra bytes make the read
  // loop over partial reads.
  std::string bytes = "\0\x1A\r\n\xFF"s + std::string(100000, 'q');
  // The first write creates the file, so the second one goes through the delete-then-write path.
  ASSERT_TRUE(WriteFileBytes(session().access(), path, "old contents that are longer").isOk());
  ASSERT_TRUE(WriteFileBytes(session().access(), path, bytes).isOk());
  auto back = ReadFileBytes(session().access(), path);
  ASSERT_TRUE(back.isOk());
  EXPECT_EQ(*back, bytes);
  // A missing file fails at the open with kNotFound.
  EXPECT_EQ(ReadFileBytes(session().access(), win("Databases\\Quenvale\\none.bin")).status().code(),
            StatusCode::kNotFound);
}

}  // namespace
}  // namespace veldiag::tablestore
