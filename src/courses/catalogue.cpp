/*
 * Builds the in-memory catalogue from a two-level folder tree: loadCatalogue lists the root's
 * folders holding area.ini, loadArea reads each one into the next AreaRec, and loadCourse fills
 * one course slot of that area from each sub-folder holding course.ini and a deciphered
 * course.dat. Every INI read goes through the shared AccessState, so SetIniFile must name the file
 * and section before the GetIni calls that follow it. CourseIterator then walks a copy of the
 * areas slot by slot, and courseListRows turns the installed slots into list rows.
 */
#include "courses/catalogue.h"

#include <cmath>
#include <optional>

#include "courses/course_text.h"
#include "courses/marked_text.h"
#include "fileaccess/debug_log.h"
#include "fileaccess/ini_file.h"
#include "fileaccess/installation.h"
#include "fileaccess/path_routines.h"
#include "fileaccess/safe_access.h"
#include "platform/folder_listing.h"

namespace veldiag::courses {

namespace {

// The leading number of an INI value as the product converted it: blanks skipped, an optional
// sign, digits and a fraction; 0 when the text does not start with a number.
double numericValue(std::string_view text) {
  // Skip leading blanks and tabs, then take the longest prefix of the form sign, digits, dot,
  // digits; for example " 11abc" gives "11" and "6.4" gives "6.4".
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  size_t start = i;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  size_t digitsStart = i;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - digitsStart < 40) ++i;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - digitsStart < 80) ++i;
  }
  std::string number(text.substr(start, i - start));
  if (number.empty()) return 0;
  char* end = nullptr;
  double value = std::strtod(number.c_str(), &end);
  // A prefix that is only a sign, such as "-", makes strtod give 0, and an infinite result also
  // falls back to 0.
  return std::isfinite(value) ? value : 0;
}

// The value as a 16-bit whole number (rounded half to even); nullopt outside the 16-bit range.
std::optional<int16_t> toInt16(double value) {
  // Under the default rounding mode 6.4 gives 6 and 2.5 gives 2; a value such as 70000 falls
  // outside the range and gives nullopt.
  double rounded = std::nearbyint(value);
  if (rounded < -32768.0 || rounded > 32767.0) return std::nullopt;
  return int16_t(rounded);
}

std::string replaceSlashes(std::string text) {
  for (char& c : text) {
    // For example, "Read/Write\Spell" becomes "Read&Write&Spell".
    if (c == '/' || c == '\\') c = '&';
  }
  return text;
}

// The names of the sub-folders of folder, skipping the listing's first name (the folder's own
// "." entry) and every "." and "..".
std::vector<std::string> subFolderNames(fileaccess::AccessState& state, const std::string& folder) {
  fileaccess::DirListing listing =
      fileaccess::SafeDir(state, folder + "\\", platform::kMaskDirectory);
  std::vector<std::string> names;
  // An empty first name means the folder could not be listed, so no names are returned.
  if (listing.first().empty()) return names;
  // The listing ends at the first empty name.
  for (std::string name = listing.next(); !name.empty(); name = listing.next()) {
    if (name != "." && name != "..") names.push_back(std::move(name));
  }
  return names;
}

// The AreaID 5 pairs (record CourseID, slot) accepted although they differ.
bool isAcceptedAreaFivePair(int16_t recordCourseId, int slot) {
  // These four pairs are checked only when the record's own AreaID is 5, and only after the plain
  // slot and area matches have failed.
  return (recordCourseId == 0 && slot == 14) || (recordCourseId == 1 && slot == 13) ||
         (recordCourseId == 3 && slot == 3) || (recordCourseId == 4 && slot == 10);
}

// The version and deciphered record of course.dat, reading at most its 82 bytes; nullopt when the
// file cannot be opened or read in full.
std::optional<CourseDatContents> readCourseDat(fileaccess::AccessState& state,
                                               const CourseCipher& cipher,
                                               const std::string& path) {
  // Read only: the product's binary mode would create a missing file.
  auto file = fileaccess::SafeOpen(state, path, fileaccess::FileMode::kInput);
  if (!file) return std::nullopt;
  // The buffer has the fixed file size, so a longer file is never read past that size, and a
  // shorter one ends with filled below it.
  std::string bytes(kCourseDatFileSize, '\0');
  size_t filled = 0;
  while (filled < bytes.size()) {
    auto got = file->read(bytes.data() + filled, bytes.size() - filled);
    // A failed read or a zero-byte read ends the loop, leaving only the bytes read so far.
    if (!got || *got == 0) break;
    filled += *got;
  }
  // Shrinking to the bytes actually read lets decodeCourseDatFile see a short file as short
  // instead of as zero-padded.
  bytes.resize(filled);
  auto contents = decodeCourseDatFile(bytes, cipher);
  if (!contents) return std::nullopt;
  return *contents;
}

}  // namespace

bool loadArea(Catalogue& catalogue, fileaccess::AccessState& state, std::string_view areaPath,
              std::string_view folderName) {
  // The new area always goes at index areaCount, so a record left behind by a rejected area is
  // reused here and its fields are overwritten.
  size_t index = size_t(catalogue.areaCount);
  // After a rejection the vector already has index + 1 records, so this resize changes nothing.
  catalogue.areas.resize(index + 1);
  AreaRec& area = catalogue.areas[index];

  std::string ini = std::string(areaPath) + "\\area.ini";
  fileaccess::SetIniFile(state, "General", ini);
  // A missing AreaID reads as "-1", and a value outside 16 bits gives nullopt; either way the area
  // is rejected below.
  std::optional<int16_t> areaId =
      toInt16(numericValue(fileaccess::GetIniString(state, "AreaID", "-1")));
  area.areaId = areaId.value_or(-1);
  area.name = fileaccess::GetIniString(state, "Name", "");

  fileaccess::SetIniFile(state, "CourseNames", ini);
  // All 20 slots get a name, an id and a hidden flag even when area.ini names none of them, so
  // every slot's courseId equals its index.
  for (int n = 0; n < kCourseSlots; ++n) {
    CourseRec& slot = area.courses[size_t(n)];
    slot.courseName =
        replaceSlashes(fileaccess::GetIniString(state, "Course" + std::to_string(n), ""));
    slot.courseId = int16_t(n);
    // Only the exact value 1 hides a slot; "Hide7=2" leaves slot 7 visible.
    slot.hidden = fileaccess::GetIniInt(state, "Hide" + std::to_string(n), 0) == 1;
  }

  // The slots are filled before this check, so a rejected area still leaves its filled record at
  // index areaCount.
  if (area.name.empty() || !areaId || *areaId == -1) return false;
  area.folderName = std::string(folderName);
  // The folder name, the path and the count change only for an accepted area; a rejected record
  // keeps its earlier folderName and areaPath.
  area.areaPath = normalizeSeparators(areaPath);
  ++catalogue.areaCount;
  return true;
}

bool loadCourse(Catalogue& catalogue, fileaccess::AccessState& state, const CourseCipher& cipher,
                std::string_view coursePath, std::string_view folderName, int areaIndex) {
  // An index past the vector gives false before any INI file is read.
  if (areaIndex < 0 || size_t(areaIndex) >= catalogue.areas.size()) return false;
  AreaRec& area = catalogue.areas[size_t(areaIndex)];

  std::string ini = std::string(coursePath) + "\\course.ini";
  fileaccess::SetIniFile(state, "General", ini);
  double n = numericValue(fileaccess::GetIniString(state, "CourseID", "-1"));
  std::string aliasesText = fileaccess::GetIniString(state, "Aliases", "");
  std::optional<int16_t> slotNumber = toInt16(n);
  // A missing CourseID reads as -1 and is rejected here without touching any slot.
  if (!slotNumber || *slotNumber == -1) return false;
  // A number without a slot names no course of this area.
  if (*slotNumber < 0 || *slotNumber >= kCourseSlots) return false;
  CourseRec& slot = area.courses[size_t(*slotNumber)];
  // From here on the slot is cleared first, so any later failure leaves it not installed even if
  // an earlier course folder had installed it.
  slot.installed = false;

  fileaccess::SetIniFile(state, "BookPosition", ini);
  // The book position is stored before course.dat is checked, so a rejected course still changes
  // these two fields; text such as "x" gives 0.
  slot.bookLeft = float(numericValue(fileaccess::GetIniString(state, "Left", "0")));
  slot.bookTop = float(numericValue(fileaccess::GetIniString(state, "Top", "0")));

  // Logging is off: this only prepares the log folder when it is the run's first log call.
  fileaccess::WriteLog(state, "LoadCourse " + std::string(coursePath));

  std::optional<CourseDatContents> dat =
      readCourseDat(state, cipher, std::string(coursePath) + "\\course.dat");
  // An unreadable or short file and a version other than kCourseDatVersion all give false.
  if (!dat || dat->version != kCourseDatVersion) return false;
  const CourseDat& record = dat->record;
  // The record is accepted when its CourseID equals the slot, or its AreaID equals the area's. For
  // example, a record (AreaID 5, CourseID 0) in slot 14 is accepted only through the AreaID 5
  // table.
  bool accepted = record.courseId == *slotNumber || record.areaId == area.areaId ||
                  (record.areaId == 5 && isAcceptedAreaFivePair(record.courseId, *slotNumber));
  if (!accepted) return false;

  slot.courseCode = record.courseCode;
  slot.yearValues = expandedYearValues(record);
  // The aliases come from the text read while the General section was selected, before the INI
  // file was switched to BookPosition.
  slot.aliases = splitText(aliasesText, ",", true);
  slot.folderName = std::string(folderName);
  slot.coursePath = normalizeSeparators(coursePath);
  // The slot is marked installed only after all its fields are set.
  slot.installed = true;
  return true;
}

Catalogue loadCatalogue(fileaccess::AccessState& state, const CourseCipher& cipher,
                        std::string_view root) {
  Catalogue catalogue;
  std::string rootText(root);
  fileaccess::DirListing listing =
      fileaccess::SafeDir(state, rootText + "\\", platform::kMaskDirectory);
  // A root that cannot be listed still gives one empty record, with areaCount left at 0.
  if (listing.first().empty()) {
    catalogue.areas.resize(1);
    return catalogue;
  }
  // Only folders holding area.ini are collected here, so folders without it are never passed to
  // loadArea and leave no record behind.
  std::vector<std::string> areaNames;
  for (std::string name = listing.next(); !name.empty(); name = listing.next()) {
    if (name == "." || name == "..") continue;
    if (fileaccess::FileExists(*state.env, rootText + "\\" + name + "\\area.ini")) {
      areaNames.push_back(name);
    }
  }
  for (const std::string& name : areaNames) {
    std::string areaPath = rootText + "\\" + name;
    if (!loadArea(catalogue, state, areaPath, name)) continue;
    // After a successful loadArea the new area sits at areaCount - 1.
    int areaIndex = catalogue.areaCount - 1;
    for (const std::string& sub : subFolderNames(state, areaPath)) {
      std::string coursePath = areaPath + "\\" + sub;
      if (fileaccess::FileExists(*state.env, coursePath + "\\course.ini")) {
        // The result is ignored; a failed course only leaves its slot not installed.
        loadCourse(catalogue, state, cipher, coursePath, sub, areaIndex);
      }
    }
  }
  return catalogue;
}

Result<Catalogue> loadCatalogue(fileaccess::AccessState& state,
                                const fileaccess::Installation& installation) {
  // A settings key that CourseCipher::create rejects is returned as that status, and no folder is
  // read.
  auto cipher = cipherFromSettings(installation.settings);
  if (!cipher) return cipher.status();
  return loadCatalogue(state, *cipher, installation.productDatabasesPath());
}

bool CourseIterator::nextCourse(int16_t& areaId, int16_t& courseId, bool installedOnly) {
  while (true) {
    // m_course starts at -1, so the first call looks at slot 0 of area 0.
    ++m_course;
    // Once m_area is past the end, every later call returns false here, and an empty vector
    // returns false on the first call.
    if (m_area >= m_areas.size()) return false;
    // Moving past slot 19 steps to slot 0 of the next area; when that was the last area, the call
    // returns false.
    if (m_course >= kCourseSlots) {
      ++m_area;
      m_course = 0;
      if (m_area >= m_areas.size()) return false;
    }
    const AreaRec& area = m_areas[m_area];
    const CourseRec& slot = area.courses[size_t(m_course)];
    // The outputs are written for every slot visited, including skipped uninstalled ones, so their
    // values mean something only when the call returns true.
    areaId = area.areaId;
    courseId = slot.courseId;
    if (!installedOnly || slot.installed) return true;
  }
}

std::vector<CourseListRow> courseListRows(const Catalogue& catalogue) {
  std::vector<CourseListRow> rows;
  // The iterator takes its own copy of the areas, including any trailing rejected record; that
  // record never has an installed slot.
  CourseIterator it(catalogue.areas);
  int16_t areaId = 0;
  int16_t courseId = 0;
  // Only installed slots produce rows, and hidden slots are not filtered out.
  while (it.nextCourse(areaId, courseId, true)) {
    rows.push_back({it.course().courseName, it.course().coursePath});
  }
  return rows;
}

}  // namespace veldiag::courses
