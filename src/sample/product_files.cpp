/*
 * Generates the product side of a sample installation: ini texts, dated debug logs, and a brand,
 * area and course folder tree whose course records are encoded with a cipher the caller supplies.
 * sampleAreas turns a seed and a course count into areas and courses drawn from fixed templates.
 * writeProductFiles writes the two executables, veldrin.ini, the logs, the empty Blank folder and
 * brand.ini, then area.ini for each area and course.ini and course.dat for each course. All
 * randomness comes from std::mt19937_64 seeded from the options, so the output is fixed for a
 * given seed, date and count, and the order of draws within each function decides every later
 * value.
 */
#include "sample/product_files.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <random>
#include <set>

#include "base/text.h"
#include "sample/file_writer.h"
#include "sample/pe_writer.h"

namespace veldiag::sample {
namespace {

constexpr std::string_view kLineEnd = "\r\n";

struct CourseTemplate {
  const char* name;
  const char* folder;
  const char* aliases;
};

struct AreaTemplate {
  int16_t areaId;
  const char* name;
  const char* folder;
  std::vector<CourseTemplate> courses;
};

// Five areas with 6, 5, 4, 4 and 3 courses, 22 in all, which is what maxSampleCourses returns; a
// course's index in its list is the slot that sampleAreas uses for its courseId and book position.
const std::vector<AreaTemplate>& areaTemplates() {
  static const std::vector<AreaTemplate> kAreas = {
      {1,
       "Mathematics",
       "Math",
       {{"Pre-Algebra/Basic Math", "PreAlgebra", "PreAlg,Basic Math"},
        {"Algebra I", "Algebra1", "Alg1,Algebra One"},
        {"Geometry", "Geometry", "Geo"},
        {"Algebra II", "Algebra2", "Alg2,Algebra Two"},
        {"Trigonometry", "Trig", "Trig"},
        {"Calculus", "Calculus", ""}}},
      {2,
       "Science",
       "Science",
       {{"Life Science", "LifeSci", "Life"},
        {"Earth Science", "EarthSci", "Earth"},
        {"Physical Science", "PhysSci", "PhysSci, Physical"},
        {"Biology", "Biology", "Bio"},
        {"Chemistry", "Chemistry", "Chem"}}},
      {3,
       "Language Arts",
       "LangArts",
       {{"Reading Grade 6", "Reading6", "Read6"},
        {"Reading Grade 7", "Reading7", "Read7"},
        {"Grammar\\Usage", "Grammar", "Grammar,Usage"},
        {"Writing", "Writing", ""}}},
      {4,
       "Social Studies",
       "Social",
       {{"World History", "WorldHist", "World"},
        {"U.S. History", "USHistory", "USH,American History"},
        {"Civics", "Civics", ""},
        {"Geography", "Geography", "Geog"}}},
      {5,
       "Test Preparation",
       "TestPrep",
       {{"State Exam Math", "ExamMath", "SEM"},
        {"State Exam Reading", "ExamReading", "SER"},
        {"State Exam Science", "ExamScience", "SES"}}},
  };
  return kAreas;
}

// to_chars with no format gives the shortest text that reads back as the same float, so 1680
// becomes "1680" and 240.5 becomes "240.5"; a failure falls back to "0".
std::string numberText(float value) {
  char buffer[32];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return ec == std::errc() ? std::string(buffer, end) : std::string("0");
}

void line(std::string& out, std::string_view text) {
  out += text;
  out += kLineEnd;
}

void keyLine(std::string& out, std::string_view key, std::string_view value) {
  out += key;
  out += '=';
  out += value;
  out += kLineEnd;
}

// Keeps the last two digits, zero-padded: 7 gives "07" and 112 gives "12".
std::string twoDigits(unsigned value) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "%02u", value % 100);
  return buffer;
}

// 2026-12-12 gives "2026_12_12"; the year is not padded.
std::string dateText(std::chrono::year_month_day date) {
  return std::to_string(int(date.year())) + "_" + twoDigits(unsigned(date.month())) + "_" +
         twoDigits(unsigned(date.day()));
}

// The year values of a course: nothing before it was first sold, then a count for its first
// year, then per year either a count or -1 ("one more than the year before"), up to a last year.
std::array<int16_t, courses::kYearValueCount> yearValues(std::mt19937_64& rng, int firstIndex) {
  // Zero-initialized, so the entries before firstIndex and after the last drawn year stay 0.
  // firstIndex must be below kYearValueCount so that the modulus on the next line is positive.
  std::array<int16_t, courses::kYearValueCount> values{};
  // lastIndex falls between firstIndex and kYearValueCount - 1, both ends included.
  const int lastIndex = firstIndex + int(rng() % uint64_t(courses::kYearValueCount - firstIndex));
  values[firstIndex] = int16_t(1 + rng() % 20);
  for (int i = firstIndex + 1; i <= lastIndex; ++i) {
    // About one later year in three gets -1; the others get a count from 1 to 40.
    values[i] = rng() % 3 == 0 ? int16_t(-1) : int16_t(1 + rng() % 40);
  }
  return values;
}

}  // namespace

// One CourseN and HideN pair per course, in the area's order; a hidden course writes "1".
std::string areaIniText(const SampleArea& area) {
  std::string out;
  line(out, "[General]");
  keyLine(out, "AreaID", std::to_string(area.areaId));
  keyLine(out, "Name", area.name);
  line(out, "");
  line(out, "[CourseNames]");
  for (const auto& course : area.courses) {
    const std::string slot = std::to_string(course.slot());
    keyLine(out, "Course" + slot, course.name);
    keyLine(out, "Hide" + slot, course.isHidden ? "1" : "0");
  }
  return out;
}

// Aliases are joined with bare commas, and a course without aliases writes an empty Aliases value.
std::string courseIniText(const SampleCourse& course) {
  std::string aliases;
  for (const auto& alias : course.aliases) {
    if (!aliases.empty()) aliases += ',';
    aliases += alias;
  }
  std::string out;
  line(out, "[General]");
  keyLine(out, "CourseID", std::to_string(course.slot()));
  keyLine(out, "Aliases", aliases);
  line(out, "");
  line(out, "[BookPosition]");
  keyLine(out, "Left", numberText(course.bookLeft));
  keyLine(out, "Top", numberText(course.bookTop));
  return out;
}

std::string brandIniText() {
  std::string out;
  line(out, "[General]");
  keyLine(out, "BrandID", "1");
  keyLine(out, "Name", kBrandName);
  return out;
}

std::string veldrinIniText(std::string_view databasesPath) {
  std::string out;
  line(out, "[Edition]");
  keyLine(out, "Name", "Veldrin Test Maker");
  keyLine(out, "DatabasesPath", databasesPath);
  return out;
}

std::string debugLogFileName(std::chrono::year_month_day date) {
  return "debuglog_" + dateText(date) + ".txt";
}

std::vector<std::chrono::year_month_day> debugLogDates(std::chrono::year_month_day today,
                                                       uint64_t seed) {
  // A fixed constant is XORed into the seed so this stream differs from the one sampleAreas draws
  // from the bare seed.
  std::mt19937_64 rng(seed ^ 0x6c6f6773ULL);
  // Between 8 and 15 log dates.
  const size_t count = 8 + rng() % 8;
  std::set<int> daysBack;
  daysBack.insert(0);  // the product writes a log every day it runs; it ran today
  while (daysBack.size() < count) daysBack.insert(int(rng() % kDebugLogDays));
  std::vector<std::chrono::year_month_day> dates;
  // Walking the offsets from largest to smallest yields dates oldest first: offsets {0, 3, 9} give
  // today-9, today-3 and today.
  for (auto it = daysBack.rbegin(); it != daysBack.rend(); ++it) {
    dates.emplace_back(std::chrono::sys_days(today) - std::chrono::days(*it));
  }
  return dates;
}

std::string debugLogText(std::chrono::year_month_day date, uint64_t seed) {
  // Seeded from the seed and the date's day number, so each day's text is fixed and does not
  // depend on which other dates were drawn.
  std::mt19937_64 rng(seed ^ uint64_t(std::chrono::sys_days(date).time_since_epoch().count()));
  static const char* const kTables[] = {"users",  "classes",  "students",  "exams",
                                        "quests", "sessions", "sesresults"};
  std::string out;
  line(out, "Started " + dateText(date));
  // Between 3 and 12 body lines between Started and Stopped.
  const size_t lines = 3 + rng() % 10;
  for (size_t i = 0; i < lines; ++i) {
    const char* table = kTables[rng() % std::size(kTables)];
    switch (rng() % 3) {
      case 0:
        line(out, std::string("Opened ") + table + ".dbf");
        break;
      case 1:
        line(out, std::string("Reindexed ") + table + ".cdx");
        break;
      default:
        line(out, std::string("Closed ") + table + ".dbf");
        break;
    }
  }
  line(out, "Stopped");
  return out;
}

size_t maxSampleCourses() {
  size_t count = 0;
  for (const auto& t : areaTemplates()) count += t.courses.size();
  return count;
}

std::vector<SampleArea> sampleAreas(uint64_t seed, size_t courseCount) {
  std::mt19937_64 rng(seed);
  std::vector<SampleArea> areas;
  size_t coursesLeft = std::min(courseCount, maxSampleCourses());
  for (const auto& t : areaTemplates()) {
    std::set<int> slots;
    // Without a count, each area other than Mathematics is skipped one time in four. Mathematics,
    // Science, Language Arts and Social Studies take 2 to 4 distinct random slots, and Test
    // Preparation takes 2 to 3.
    if (courseCount == 0) {
      // Mathematics is always installed; the others by chance.
      if (t.areaId != 1 && rng() % 4 == 0) continue;
      const size_t count = 2 + rng() % std::min<size_t>(3, t.courses.size() - 1);
      while (slots.size() < count) slots.insert(int(rng() % t.courses.size()));
    } else {
      // With a count, slots are taken from 0 upward in template order: 8 courses fill all six of
      // Mathematics plus slots 0 and 1 of Science, and the later areas are left out.
      if (coursesLeft == 0) break;
      while (slots.size() < t.courses.size() && coursesLeft > 0) {
        slots.insert(int(slots.size()));
        --coursesLeft;
      }
    }
    SampleArea area;
    area.folderName = t.folder;
    area.areaId = t.areaId;
    area.name = t.name;
    for (int slot : slots) {
      const CourseTemplate& c = t.courses[size_t(slot)];
      SampleCourse course;
      course.folderName = c.folder;
      course.name = c.name;
      for (auto& alias : veldiag::splitText(c.aliases, ",")) {
        if (!alias.empty()) course.aliases.push_back(alias);
      }
      // Slots are laid out four to a row: slot 5 sits at left 1680 (or 1680.5) and top 2520.
      course.bookLeft = float(240 + 1440 * (slot % 4)) + (rng() % 2 ? 0.5f : 0.0f);
      course.bookTop = float(360 + 2160 * (slot / 4));
      course.record.areaId = t.areaId;
      course.record.courseId = int16_t(slot);
      // Combines the area, the slot and a random last digit: area 2, slot 3 gives 2030 to 2039.
      course.record.courseCode = int16_t(t.areaId * 1000 + slot * 10 + int(rng() % 10));
      // The first sold year is one of the first twelve year values.
      const int firstIndex = int(rng() % 12);
      course.record.courseYear = int16_t(courses::kFirstValueYear + firstIndex);
      course.record.yearValues = yearValues(rng, firstIndex);
      area.courses.push_back(std::move(course));
    }
    areas.push_back(std::move(area));
  }
  // One course of the first area with more than two is hidden from the product's lists.
  for (auto& area : areas) {
    if (area.courses.size() > 2) {
      area.courses[rng() % area.courses.size()].isHidden = true;
      break;
    }
  }
  return areas;
}

Result<ProductFolders> writeProductFiles(platform::Env& env, const ProductFilesOptions& options,
                                         const courses::CourseCipher& cipher) {
  const std::filesystem::path& root = options.installFolder;
  ProductFolders folders;
  folders.blankFolder = root / "Databases" / "Blank";
  folders.brandFolder = root / "Databases" / "Quenvale";

  // Writes in a fixed order and stops at the first failure, returning its Status; files written
  // earlier stay on disk.
  VELDIAG_RETURN_IF_ERROR(writePeImage(env, root / "veldrin.exe", testMakerImageInfo()));
  VELDIAG_RETURN_IF_ERROR(writePeImage(env, root / "quengame.exe", playerImageInfo()));
  VELDIAG_RETURN_IF_ERROR(
      writeFileAtomically(env, root / "veldrin.ini", veldrinIniText(options.databasesPath)));
  for (const auto& date : debugLogDates(options.today, options.seed)) {
    VELDIAG_RETURN_IF_ERROR(writeFileAtomically(env, root / "logs" / debugLogFileName(date),
                                                debugLogText(date, options.seed)));
  }
  // Blank receives no file, so it is created explicitly; a failure is retitled with its path.
  if (Status made = env.createFolders(folders.blankFolder); !made) {
    return platform::retitled(made, folders.blankFolder.string());
  }
  VELDIAG_RETURN_IF_ERROR(
      writeFileAtomically(env, folders.brandFolder / "brand.ini", brandIniText()));

  // areaFolders and courseFolders record the folders in writing order.
  for (const auto& area : sampleAreas(options.seed, options.courseCount)) {
    const std::filesystem::path areaFolder = folders.brandFolder / area.folderName;
    VELDIAG_RETURN_IF_ERROR(writeFileAtomically(env, areaFolder / "area.ini", areaIniText(area)));
    folders.areaFolders.push_back(areaFolder);
    for (const auto& course : area.courses) {
      const std::filesystem::path courseFolder = areaFolder / course.folderName;
      VELDIAG_RETURN_IF_ERROR(
          writeFileAtomically(env, courseFolder / "course.ini", courseIniText(course)));
      // An encoding failure returns its Status before course.dat is written, leaving that course's
      // course.ini in place.
      Result<std::string> dat = courses::encodeCourseDatFile(course.record, cipher);
      if (!dat) return dat.status();
      VELDIAG_RETURN_IF_ERROR(writeFileAtomically(env, courseFolder / "course.dat", *dat));
      folders.courseFolders.push_back(courseFolder);
    }
  }
  return folders;
}

}  // namespace veldiag::sample
