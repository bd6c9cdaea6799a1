// Plants, in a freshly written sample installation, one case of every fault the table checks
// and the repair deal with, and says where each one went. The list is the contract with the
// tests and with anyone demonstrating the checks: each entry names the table file and the
// problem text the check shows for it ("" when the table must produce no row at all).
//
// A table the engine refuses (wrong record count, cut record, garbled header) is rebuilt from
// its blank template with its records copied over when the check opens it, whether or not
// automatic repair is on; the rebuilt table passes every check, so it shows no row.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "dbf/engine.h"
#include "sample/product_files.h"

namespace veldiag::sample {

enum class DamageKind {
  kObsoleteTable,        // topic.dbf in the brand folder
  kObsoleteStatusTable,  // status.dbf in the brand folder, not even a table
  kUnknownTable,         // backup.dbf in the brand folder
  kCopyOfTable,          // "Copy of users.dbf" in the brand folder
  kWrongLocation,        // users.dbf in a course folder
  kMissingTag,           // questype.dbf whose index lacks the tag TAXONOMY
  kBlankKeyRows,         // exams.dbf with records whose exam_id is blank or "0"
  kWrongRecordCount,     // classes.dbf whose header counts three records too many
  kTruncatedRecord,      // students.dbf cut in the middle of a record
  kGarbledHeader,        // sessions.dbf with garbage over its header and record lengths
  kHiddenTable,          // a table whose name starts with "." (hidden on this host)
  kTableInHiddenFolder,  // an obsolete table inside a folder whose name starts with "."
  kGarbledSkippedTable,  // mathanswers.dbf with garbage in its records
};

// "obsolete-table", "blank-key-rows", ...: stable names for listings and scripts.
std::string_view damageKindName(DamageKind kind);

struct PlantedDamage {
  DamageKind kind;
  std::filesystem::path path;  // the table file (.dbf)
  // The check's problem text for this table: "" for no row, "[ignore]" for a row the problem
  // list leaves out.
  std::string expectedProblem;
  bool isRebuiltAtOpen = false;  // the engine refuses the table, so the check's open rebuilds it
  std::vector<uint32_t> recordNumbers;  // kBlankKeyRows: the blank records
};

// REQUIRES: folders as written by writeSampleInstallation, with at least one course folder and
// the brand and course tables in place. Every file is reached through engine's Env. Fails with
// the path concerned.
Result<std::vector<PlantedDamage>> plantDamage(dbf::Engine& engine, const ProductFolders& folders,
                                               uint64_t seed, std::chrono::year_month_day today);

}  // namespace veldiag::sample
