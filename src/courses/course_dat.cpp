/*
 * Turns CourseDat records into their 40-byte little-endian form and back, resolves the -1 year
 * values, and builds or reads the 82-byte course.dat: a version word followed by the record as a
 * doubled course block. When writing, the record is encoded first and then handed to
 * encodeCourseBlock. When reading, the block is deciphered and its halves compared before the
 * record bytes are decoded.
 */
#include "courses/course_dat.h"

#include <algorithm>
#include <cstring>

#include "base/bytes.h"
#include "courses/marked_text.h"

namespace veldiag::courses {

std::string encodeCourseRecord(const CourseDat& record) {
  uint8_t bytes[kCourseRecordSize];
  // Each signed field is cast to uint16_t, so a negative value is written in two's complement: -1
  // becomes 0xFF 0xFF.
  writeLE16(bytes + 0, uint16_t(record.areaId));
  writeLE16(bytes + 2, uint16_t(record.courseId));
  writeLE16(bytes + 4, uint16_t(record.courseCode));
  writeLE16(bytes + 6, uint16_t(record.courseYear));
  for (int y = 0; y < kYearValueCount; ++y) {
    writeLE16(bytes + 8 + 2 * y, uint16_t(record.yearValues[y]));
  }
  return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

CourseDat decodeCourseRecord(std::string_view bytes) {
  uint8_t raw[kCourseRecordSize] = {};
  // At most 40 bytes are copied into a zeroed buffer, so missing bytes of a short or empty input
  // read as zero and extra bytes are ignored.
  std::memcpy(raw, bytes.data(), std::min(bytes.size(), kCourseRecordSize));
  CourseDat record;
  record.areaId = int16_t(readLE16(raw + 0));
  record.courseId = int16_t(readLE16(raw + 2));
  record.courseCode = int16_t(readLE16(raw + 4));
  record.courseYear = int16_t(readLE16(raw + 6));
  for (int y = 0; y < kYearValueCount; ++y) {
    record.yearValues[y] = int16_t(readLE16(raw + 8 + 2 * y));
  }
  return record;
}

std::array<int32_t, kYearValueCount> expandedYearValues(const CourseDat& record) {
  std::array<int32_t, kYearValueCount> values{};
  // last stays -1 when no year is positive, which leaves the second loop empty.
  int last = -1;
  for (int y = 0; y < kYearValueCount; ++y) {
    values[y] = record.yearValues[y];
    if (values[y] > 0) last = y;
  }
  // Starting at 1 leaves 1998 as it is. Filling from left to right lets a run of -1s count up:
  // {10, -1, -1, 0, 5} gives {10, 11, 12, 0, 5}. The values are 32-bit, so 32767 + 1 gives 32768.
  for (int y = 1; y <= last; ++y) {
    if (values[y] == -1) values[y] = values[y - 1] + 1;
  }
  return values;
}

Result<std::string> encodeCourseDatFile(const CourseDat& record, const CourseCipher& cipher) {
  Result<std::string> block = encodeCourseBlock(encodeCourseRecord(record), cipher);
  // A failed block is passed up, and no file is made.
  if (!block) return block.status();
  uint8_t version[2];
  writeLE16(version, kCourseDatVersion);
  std::string file(reinterpret_cast<const char*>(version), 2);
  file += *block;
  return file;
}

Result<CourseDatContents> decodeCourseDatFile(std::string_view bytes, const CourseCipher& cipher) {
  // Only the minimum length is checked; substr takes the 80 block bytes after the version, and any
  // later bytes are ignored.
  if (bytes.size() < kCourseDatFileSize) {
    return Status::corruption("course.dat has " + std::to_string(bytes.size()) +
                              " bytes, 82 are needed");
  }
  CourseDatContents contents;
  contents.version = readLE16(reinterpret_cast<const uint8_t*>(bytes.data()));
  const std::string text = decodeCourseBlock(bytes.substr(2, kCourseBlockSize), cipher);
  // decodeCourseBlock returns "" for a damaged block, and decoding "" gives the all-zero record.
  contents.blockDecoded = !text.empty();
  contents.record = decodeCourseRecord(text);
  return contents;
}

}  // namespace veldiag::courses
