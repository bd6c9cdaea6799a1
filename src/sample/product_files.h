// The product's own small files in a sample installation: veldrin.ini, the two executables,
// dated debug logs, and under Databases\Quenvale the brand marker brand.ini, one folder per
// subject area with its area.ini, and in each a few course folders with course.ini and
// course.dat. The texts are built here exactly as Windows programs write them (CR LF line ends,
// "[Section]" then "Key=Value" lines); the content (subjects, courses, aliases, year values, log
// dates) is deterministic for a seed. The tables that go beside these files are written by the
// table generator, which takes the folders this unit reports.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "courses/course_cipher.h"
#include "courses/course_dat.h"
#include "platform/env.h"

namespace veldiag::sample {

struct SampleCourse {
  std::string folderName;
  std::string name;  // area.ini "Course<slot>"; may hold "/" as the product's names do
  bool isHidden = false;
  std::vector<std::string> aliases;
  float bookLeft = 0;
  float bookTop = 0;
  courses::CourseDat record;  // record.courseId is the slot, record.areaId the area's id

  int slot() const { return record.courseId; }
};

struct SampleArea {
  std::string folderName;
  int16_t areaId = 0;
  std::string name;
  std::vector<SampleCourse> courses;  // slots distinct, within 0 to 19
};

inline constexpr int kCourseSlotCount = 20;
inline constexpr int kDebugLogDays = 40;  // logs are dated within the last 40 days
inline constexpr std::string_view kBrandName = "Quenvale";

// "[General]" AreaID, Name; "[CourseNames]" Course<n> and Hide<n> for each course, by slot.
std::string areaIniText(const SampleArea& area);
// "[General]" CourseID, Aliases (joined by ","); "[BookPosition]" Left, Top.
std::string courseIniText(const SampleCourse& course);
std::string brandIniText();
// "[Edition]" DatabasesPath = databasesPath, a Windows path text such as "C:\Quenvale\Databases".
std::string veldrinIniText(std::string_view databasesPath);

// "debuglog_yyyy_mm_dd.txt".
std::string debugLogFileName(std::chrono::year_month_day date);
// Distinct dates within the kDebugLogDays days that end with today, oldest first.
std::vector<std::chrono::year_month_day> debugLogDates(std::chrono::year_month_day today,
                                                       uint64_t seed);
// A few log lines (each ended by CR LF) such as the product writes while it works.
std::string debugLogText(std::chrono::year_month_day date, uint64_t seed);

// The most courses a sample installation can hold (every course the sample knows).
size_t maxSampleCourses();

// The subject areas and courses of a sample installation: with courseCount 0 a few courses of
// each area, chosen by the seed; otherwise exactly courseCount courses (at most
// maxSampleCourses()), each area's courses in turn from the first area on.
std::vector<SampleArea> sampleAreas(uint64_t seed, size_t courseCount = 0);

struct ProductFilesOptions {
  std::filesystem::path installFolder;  // host folder that becomes the product folder
  std::string databasesPath;            // the Windows text veldrin.ini names the databases by
  uint64_t seed = 1;
  size_t courseCount = 0;  // as sampleAreas
  std::chrono::year_month_day today{};
};

// Where writeProductFiles put the folders the tables go into.
struct ProductFolders {
  std::filesystem::path blankFolder;  // Databases/Blank (created empty)
  std::filesystem::path brandFolder;  // Databases/Quenvale
  std::vector<std::filesystem::path> areaFolders;
  std::vector<std::filesystem::path> courseFolders;
};

// Writes every file listed above under options.installFolder through env, each one whole or
// not at all (file_writer.h). Existing files of the same names are replaced. The first failure
// stops the run and comes back with the path it concerns.
Result<ProductFolders> writeProductFiles(platform::Env& env, const ProductFilesOptions& options,
                                         const courses::CourseCipher& cipher);

}  // namespace veldiag::sample
