// course.dat: the small binary file in each course folder that ties the folder to its area and
// course and carries the course's code and per-year values. 82 bytes:
//
//   offset 0, 2 bytes   format version, little-endian; 1 is the only version
//   offset 2, 80 bytes  the 40-byte CourseDat record, enciphered as a course block
//                       (marked_text.h: the record twice over, no NUL, no "NULL")
//
// The record, once deciphered (all values signed 16-bit little-endian):
//   0 AreaID, 2 CourseID, 4 CourseCode, 6 CourseYear, 8..39 the values of 1998 to 2013.
//
// This unit turns records and files into bytes and back; reading and writing the file on disk
// belongs to the callers (the catalogue reads it through the guarded file access).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "courses/course_cipher.h"

namespace veldiag::courses {

inline constexpr size_t kCourseRecordSize = 40;
inline constexpr size_t kCourseBlockSize = 2 * kCourseRecordSize;
inline constexpr size_t kCourseDatFileSize = 2 + kCourseBlockSize;
inline constexpr uint16_t kCourseDatVersion = 1;
inline constexpr int kFirstValueYear = 1998;
inline constexpr int kYearValueCount = 16;  // 1998 to 2013

struct CourseDat {
  int16_t areaId = 0;
  int16_t courseId = 0;
  int16_t courseCode = 0;
  int16_t courseYear = 0;
  std::array<int16_t, kYearValueCount> yearValues{};  // [0] is 1998

  bool operator==(const CourseDat&) const = default;
};

// The year values as the catalogue keeps them (32-bit): a -1 stands for "one more than the year
// before" and is resolved from 1999 up to the latest year with a positive value; a -1 after that
// year, or in 1998, stays -1.
std::array<int32_t, kYearValueCount> expandedYearValues(const CourseDat& record);

// The 40 record bytes.
std::string encodeCourseRecord(const CourseDat& record);
// The record from the first 40 bytes; missing bytes read as zero, so "" gives the all-zero
// record (what a block that fails to decode leaves).
CourseDat decodeCourseRecord(std::string_view bytes);

// What a course.dat holds. blockDecoded is false when the block did not decipher into two equal
// halves; record is then all zero, as the catalogue treats it.
struct CourseDatContents {
  uint16_t version = 0;
  CourseDat record;
  bool blockDecoded = false;
};

// The 82 bytes of a version 1 course.dat for record.
Result<std::string> encodeCourseDatFile(const CourseDat& record, const CourseCipher& cipher);

// Reads the version and the block from the first 82 bytes (more are ignored, as the product
// reads only those). kCorruption when the file is shorter. The version is returned as found;
// callers reject anything but kCourseDatVersion.
Result<CourseDatContents> decodeCourseDatFile(std::string_view bytes, const CourseCipher& cipher);

}  // namespace veldiag::courses
