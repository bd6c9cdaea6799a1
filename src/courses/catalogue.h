// The catalogue of installed subject areas and courses: the two-level folder tree under the
// product's databases folder (one folder per area, marked by "area.ini"; inside it one folder per
// course, marked by "course.ini" and carrying "course.dat"), loaded into a value the caller owns,
// a walk over its course slots, and the rows of the course list ("Subject", "Location").
//
// Every file here comes from a customer's machine: INI values are read through the program's INI
// rules (cut to 254 characters), and at most the 82 bytes of a course.dat are read.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "courses/course_cipher.h"
#include "courses/course_dat.h"
#include "fileaccess/access_state.h"

namespace veldiag::fileaccess {
struct Installation;
}

namespace veldiag::courses {

inline constexpr int kCourseSlots = 20;

struct CourseRec {
  bool installed = false;
  std::string courseName;  // area.ini [CourseNames] "Course<n>", "/" and "\" turned into "&"
  std::string folderName;
  std::string coursePath;  // after normalizeSeparators
  int16_t courseId = 0;    // the slot number
  int16_t courseCode = 0;
  bool hidden = false;  // area.ini [CourseNames] "Hide<n>" is 1
  float bookLeft = 0;
  float bookTop = 0;
  std::vector<std::string> aliases;
  std::array<int32_t, kYearValueCount> yearValues{};  // [0] is 1998
};

struct AreaRec {
  std::string name;
  std::string folderName;
  std::string areaPath;  // after normalizeSeparators
  int16_t areaId = 0;
  std::array<CourseRec, kCourseSlots> courses{};
};

struct Catalogue {
  // The loaded areas, then (when the last area attempted was rejected) that area's record: the
  // array's upper bound is areaCount, or areaCount - 1 when the last area loaded.
  std::vector<AreaRec> areas;
  int16_t areaCount = 0;
};

// The area folder at areaPath (Windows path text) into the record at catalogue.areaCount. False
// (areaCount unchanged, the record left for the next area) when area.ini has no "Name" or has
// "AreaID" -1.
bool loadArea(Catalogue& catalogue, fileaccess::AccessState& state, std::string_view areaPath,
              std::string_view folderName);

// The course folder at coursePath into the slot its course.ini names, in the area at areaIndex.
// False, and the slot not installed, when "CourseID" is -1 or outside 0 to 19, when course.dat
// cannot be opened or is shorter than 82 bytes, when its version is not 1, or when its record is
// not accepted for the slot.
bool loadCourse(Catalogue& catalogue, fileaccess::AccessState& state, const CourseCipher& cipher,
                std::string_view coursePath, std::string_view folderName, int areaIndex);

// The catalogue under root (Windows path text, without a trailing separator).
Catalogue loadCatalogue(fileaccess::AccessState& state, const CourseCipher& cipher,
                        std::string_view root);

// The catalogue of an installation: its databases folder + "\Quenvale", deciphered with the key
// of its settings (kInvalidArgument when that key setting is not a valid key).
Result<Catalogue> loadCatalogue(fileaccess::AccessState& state,
                                const fileaccess::Installation& installation);

// Walks the course slots of a copy of a catalogue's areas, area by area, slot 0 to 19.
class CourseIterator {
 public:
  explicit CourseIterator(std::vector<AreaRec> areas) : m_areas(std::move(areas)) {}

  // The next slot (only installed ones when installedOnly): its area's AreaID and its course
  // number; false after the last area.
  bool nextCourse(int16_t& areaId, int16_t& courseId, bool installedOnly);

  // The current slot and its area; only after nextCourse returned true.
  const CourseRec& course() const { return m_areas[m_area].courses[size_t(m_course)]; }
  const AreaRec& area() const { return m_areas[m_area]; }

 private:
  std::vector<AreaRec> m_areas;
  size_t m_area = 0;
  int m_course = -1;
};

// One row of the course list: the course's name and its folder.
struct CourseListRow {
  std::string subject;
  std::string location;
  bool operator==(const CourseListRow&) const = default;
};

// The course list's header texts, in column order (the third column is untitled).
inline constexpr std::array<std::string_view, 3> kCourseListHeaders = {"Subject", "Location", ""};

// The rows of every installed course in catalogue order; hidden courses are listed too.
std::vector<CourseListRow> courseListRows(const Catalogue& catalogue);

}  // namespace veldiag::courses
