/*
 * Tests the record layout of course.dat, the round trip through the enciphered file, records read
 * from too few bytes, the -1 year expansion, and how damaged files are reported. The cipher comes
 * from the shipped settings key, so these files are what the product's key writes. sampleRecord
 * gives a record whose year values hold a run of -1 between positive years.
 */
#include "courses/course_dat.h"

#include <gtest/gtest.h>

#include "base/settings.h"
#include "courses/marked_text.h"
#include "platform/testing/byte_patch.h"
#include "platform/testing/test_env.h"

namespace veldiag::courses {
namespace {

CourseCipher defaultCipher() {
  return *CourseCipher::create(courseCipherKey(platform::testing::systemEnv().settings()));
}

CourseDat sampleRecord() {
  CourseDat r;
  r.areaId = 5;
  r.courseId = 14;
  r.courseCode = 1402;
  r.courseYear = 2006;
  // Index 8 is 2006. The -1s at 2007 and 2008 come before the positive 2009 value.
  r.yearValues = {0, 0, 0, 0, 0, 0, 0, 0, 10, -1, -1, 25, 0, 0, 0, 0};
  return r;
}

// Each field is checked as its low and high byte at its offset. 1402 and 2006 need both bytes, and
// the -1 of 2007 at offset 26 must be 0xFF 0xFF.
TEST(CourseDatTest, RecordBytesFollowTheLayout) {
  const std::string bytes = encodeCourseRecord(sampleRecord());
  ASSERT_EQ(bytes.size(), kCourseRecordSize);
  static const struct {
    size_t offset;
    uint8_t low, high;
  } kFields[] = {
      {0, 5, 0},                    // AreaID
      {2, 14, 0},                   // CourseID
      {4, 1402 & 0xFF, 1402 >> 8},  // CourseCode
      {6, 2006 & 0xFF, 2006 >> 8},  // CourseYear
      {8, 0, 0},                    // 1998
      {8 + 2 * 8, 10, 0},           // 2006
      {8 + 2 * 9, 0xFF, 0xFF},      // 2007: -1
      {8 + 2 * 11, 25, 0},          // 2009
      {38, 0, 0},                   // 2013
  };
  for (const auto& f : kFields) {
    EXPECT_EQ(uint8_t(bytes[f.offset]), f.low) << f.offset;
    EXPECT_EQ(uint8_t(bytes[f.offset + 1]), f.high) << f.offset;
  }
}

// The extremes and all -1 records check that signed limits survive the uint16_t casts and the
// cipher. Every file must start with version 1 as 0x01 0x00 and read back with blockDecoded set.
TEST(CourseDatTest, RecordsRoundTrip) {
  CourseDat extremes;
  extremes.areaId = -32768;
  extremes.courseId = 32767;
  extremes.courseCode = -1;
  extremes.courseYear = 0;
  extremes.yearValues.fill(-32768);
  CourseDat allOnes;
  allOnes.yearValues.fill(-1);
  const CourseDat kRecords[] = {CourseDat{}, sampleRecord(), extremes, allOnes};
  const CourseCipher cipher = defaultCipher();
  for (const auto& record : kRecords) {
    EXPECT_EQ(decodeCourseRecord(encodeCourseRecord(record)), record);
    Result<std::string> file = encodeCourseDatFile(record, cipher);
    ASSERT_TRUE(file.isOk());
    ASSERT_EQ(file->size(), kCourseDatFileSize);
    EXPECT_EQ(file->substr(0, 2), std::string("\x01\x00", 2));
    Result<CourseDatContents> read = decodeCourseDatFile(*file, cipher);
    ASSERT_TRUE(read.isOk());
    EXPECT_EQ(read->version, 1);
    EXPECT_TRUE(read->blockDecoded);
    EXPECT_EQ(read->record, record);
  }
}

TEST(CourseDatTest, ShortBytesReadAsZero) {
  EXPECT_EQ(decodeCourseRecord(""), CourseDat{});
  // Three bytes: areaId from 0x07 0x00, courseId from the low byte 0x03 alone, and courseCode
  // wholly missing.
  const CourseDat r = decodeCourseRecord(std::string("\x07\x00\x03", 3));
  EXPECT_EQ(r.areaId, 7);
  EXPECT_EQ(r.courseId, 3);  // the missing high byte reads as zero
  EXPECT_EQ(r.courseCode, 0);
}

TEST(CourseDatTest, ExpandedYearValues) {
  using Values = std::array<int32_t, kYearValueCount>;
  // A record whose first year values are given and whose other years are zero.
  auto record = [](std::initializer_list<int16_t> firstYears) {
    CourseDat r;
    std::copy(firstYears.begin(), firstYears.end(), r.yearValues.begin());
    return r;
  };
  static const struct {
    const char* name;
    CourseDat record;
    Values expected;
  } kCases[] = {
      {"runs up to a later positive year", record({10, -1, -1, 0, 5}), {10, 11, 12, 0, 5}},
      {"last positive year is 2000", record({10, -1, 7}), {10, 11, 7}},
      {"-1 after the last positive year stays", record({10, -1, -1}), {10, -1, -1}},
      {"only up to the last positive year", record({10, -1, 2, -1}), {10, 11, 2, -1}},
      {"no positive year", record({-1, -1, 0}), {-1, -1, 0}},
      {"1998 is never filled in", record({-1, -1, 4}), {-1, 0, 4}},
      {"after a zero", record({0, -1, 3}), {0, 1, 3}},
      {"past the 16-bit range", record({32767, -1, 1}), {32767, 32768, 1}},
  };
  for (const auto& c : kCases) EXPECT_EQ(expandedYearValues(c.record), c.expected) << c.name;
  // The last two years. A -1 in 2013 after a positive 2012 stays -1. A -1 in 2012 before a
  // positive 2013 becomes 2011's 8 plus one.
  CourseDat late;
  late.yearValues[14] = 3;
  late.yearValues[15] = -1;  // 2013, after the last positive year
  EXPECT_EQ(expandedYearValues(late)[15], -1);
  late.yearValues[15] = 1;
  late.yearValues[14] = -1;
  late.yearValues[13] = 8;
  EXPECT_EQ(expandedYearValues(late)[14], 9);
}

// withByte copies the file with one byte replaced. A changed version byte leaves the block intact,
// so the version is returned as read. A changed block byte still lets the file be read, but
// blockDecoded is false and the record is all zero. Anything shorter than 82 bytes gives
// kCorruption.
TEST(CourseDatTest, DamagedFiles) {
  const CourseCipher cipher = defaultCipher();
  const std::string good = *encodeCourseDatFile(sampleRecord(), cipher);
  using platform::testing::withByte;
  static const struct {
    const char* name;
    std::string bytes;
    bool readable;
    uint16_t version;
    bool blockDecoded;
  } kCases[] = {
      {"intact", good, true, 1, true},
      {"trailing bytes ignored", good + "xyz", true, 1, true},
      {"version 2", withByte(good, 0, 2), true, 2, true},
      {"version 0x0101", withByte(good, 1, 1), true, 0x0101, true},
      {"block byte changed", withByte(good, 30, good[30] ^ 1), true, 1, false},
      {"last block byte changed", withByte(good, 81, good[81] ^ 0x40), true, 1, false},
      {"cut by one", good.substr(0, 81), false, 0, false},
      {"only the version", good.substr(0, 2), false, 0, false},
      {"empty", "", false, 0, false},
  };
  for (const auto& c : kCases) {
    Result<CourseDatContents> read = decodeCourseDatFile(c.bytes, cipher);
    ASSERT_EQ(read.isOk(), c.readable) << c.name;
    if (!c.readable) {
      EXPECT_EQ(read.status().code(), StatusCode::kCorruption) << c.name;
      continue;
    }
    EXPECT_EQ(read->version, c.version) << c.name;
    EXPECT_EQ(read->blockDecoded, c.blockDecoded) << c.name;
    EXPECT_EQ(read->record, c.blockDecoded ? sampleRecord() : CourseDat{}) << c.name;
  }
}

}  // namespace
}  // namespace veldiag::courses
