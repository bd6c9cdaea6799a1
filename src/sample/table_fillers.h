// The content of each table of the sample installation, one filler per table: it appends the
// table's records one by one to a TableSink. What a folder's tables share (the user ids of the
// brand folder, the course's numbers, its classes and students, the row quota) travels in a
// FolderFacts, so the records of one table refer to records that exist in the others.
//
// brand_tables.cpp fills the brand folder's tables, course_tables.cpp the small tables of a
// course, workload_tables.cpp the exams, sessions and the four big tables.
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

#include "base/status.h"
#include "sample/row_quota.h"
#include "sample/sample_text.h"
#include "sample/table_sink.h"

namespace veldiag::sample {

inline constexpr uint64_t kUserCount = 6;  // user 1 is "admin"

struct FolderFacts {
  std::chrono::year_month_day today{};
  int areaId = 0;
  int courseSlot = 0;
  int courseCode = 0;
  RowQuota quota;
  uint64_t classCount = 0;
  uint64_t studentsPerClass = 0;
  uint64_t examCount = 0;
  uint64_t sessionCount = 0;

  uint64_t studentCount() const { return classCount * studentsPerClass; }
};

// Fills the table; kIoError from the engine. rng is the table's own generator.
using TableFiller = Status (*)(TableSink& table, const FolderFacts& facts, SampleRandom& rng);

// The filler of a table by its schema name (any case); nullptr for a table the sample leaves
// empty.
TableFiller fillerFor(std::string_view tableName);

// The facts of a course drawn from rng for the quota.
FolderFacts courseFacts(SampleRandom& rng, const RowQuota& quota);

// Per-table fillers (declared for fillerFor).
Status fillUsers(TableSink& table, const FolderFacts& facts, SampleRandom& rng);
Status fillUserPermissions(TableSink& table, const FolderFacts& facts, SampleRandom& rng);
Status fillRfTables(TableSink& table, const FolderFacts& facts, SampleRandom& rng);
Status fillAttributes(TableSink& table, const FolderFacts& facts, SampleRandom& rng);
Status fillCharAttributes(TableSink& table, const FolderFacts& facts, SampleRandom& rng);
Status fillMemoAttributes(TableSink& table, const FolderFacts& facts, SampleRandom& rng);
Status fillEnumAttributes(TableSink& table, const FolderFacts& facts, SampleRandom& rng);
Status fillEnumValues(TableSink& table, const FolderFacts& facts, SampleRandom& rng);
Status fillClasses(TableSink& table, const FolderFacts& facts, SampleRandom& rng);
Status fillDescript(TableSink& table, const FolderFacts& facts, SampleRandom& rng);
Status fillExiles(TableSink& table, const FolderFacts& facts, SampleRandom& rng);
Status fillMathAnswers(TableSink& table, const FolderFacts& facts, SampleRandom& rng);
Status fillMathTemplates(TableSink& table, const FolderFacts& facts, SampleRandom& rng);
Status fillPrintOpt(TableSink& table, const FolderFacts& facts, SampleRandom& rng);
Status fillQuesType(TableSink& table, const FolderFacts& facts, SampleRandom& rng);
Status fillRaceSettings(TableSink& table, const FolderFacts& facts, SampleRandom& rng);
Status fillStandard(TableSink& table, const FolderFacts& facts, SampleRandom& rng);
Status fillStanQues(TableSink& table, const FolderFacts& facts, SampleRandom& rng);
Status fillStudents(TableSink& table, const FolderFacts& facts, SampleRandom& rng);
Status fillTemplates(TableSink& table, const FolderFacts& facts, SampleRandom& rng);
Status fillExams(TableSink& table, const FolderFacts& facts, SampleRandom& rng);
Status fillExamQues(TableSink& table, const FolderFacts& facts, SampleRandom& rng);
Status fillQuests(TableSink& table, const FolderFacts& facts, SampleRandom& rng);
Status fillSessions(TableSink& table, const FolderFacts& facts, SampleRandom& rng);
Status fillSesQuests(TableSink& table, const FolderFacts& facts, SampleRandom& rng);
Status fillSesResults(TableSink& table, const FolderFacts& facts, SampleRandom& rng);

}  // namespace veldiag::sample
