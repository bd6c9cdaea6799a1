// `veldiag sample`: writes a whole sample installation of the product into an empty folder: the
// product files (product_files.h), a blank template of every table that has fields, the brand
// folder's tables, and in every course folder the course tables filled with records that look
// like a school's (table_fillers.h); every table with its production index (table_sink.h). The
// four big tables hold options.rows records in all, written record by record, so the size of an
// installation costs disk, not memory. With plantDamage, one case of every fault the table checks
// and the repair handle is planted afterwards (damage_planter.h) and listed in the report.
//
// The same options give byte-identical files. Nothing outside installFolder is touched; a
// failure stops the run and leaves the files written so far in place (each one whole). Every
// file and folder is reached through the Env the caller passes.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/env.h"
#include "sample/damage_planter.h"
#include "sample/product_files.h"

namespace veldiag::sample {

inline constexpr uint64_t kDefaultSampleRows = 2000;

struct SampleOptions {
  std::filesystem::path installFolder;  // must not exist, or be an empty folder
  uint64_t rows = kDefaultSampleRows;
  uint64_t seed = 1;
  bool plantDamage = false;
  size_t courseCount = 0;  // 0: a few per area, by the seed; else exactly this many (sampleAreas)
  // What veldrin.ini names the databases by; empty: the databases folder as Wine shows a host
  // path (wineStylePath).
  std::string databasesPath;
  std::chrono::year_month_day today{};  // dates the logs, table headers and records
  // The course cipher's key: the caller passes the run's `course_cipher_key` setting
  // (courses::courseCipherKey of the Env's settings).
  std::string cipherKey;
};

struct WrittenTable {
  std::filesystem::path path;
  uint64_t recordCount = 0;
};

struct SampleReport {
  ProductFolders folders;
  std::vector<WrittenTable> templates;  // Databases/Blank, all empty
  std::vector<WrittenTable> tables;     // brand and course tables, as written before any damage
  uint64_t bigTableRows = 0;            // records of quests, examques, sesquests, sesresults
  std::vector<PlantedDamage> damage;    // empty without plantDamage
};

// kInvalidArgument when installFolder holds anything, the key is not a valid cipher key or
// courseCount is more than maxSampleCourses();
// otherwise the engine's or the file system's failure with the path it concerns.
Result<SampleReport> writeSampleInstallation(platform::Env& env, const SampleOptions& options);

// kInvalidArgument when folder exists and is not an empty folder.
Status checkEmptyFolder(platform::Env& env, const std::filesystem::path& folder);

// The host path as Wine shows it: "Z:" and the absolute path with "\" separators.
// On Windows, where the host path is a Windows path, that path with "\" separators.
std::string wineStylePath(const std::filesystem::path& hostPath);

// Whether a table name is one of the four tables --rows scales.
bool isBigTable(std::string_view tableName);

}  // namespace veldiag::sample
