/*
 * Maps table names to filler functions and draws a course's shared facts. The user fillers write
 * kUserCount records keyed by recordId, the same ids the permissions table refers to. Each record
 * is opened with startRecord, filled, then committed with append, and the first error either
 * reports is returned.
 */
#include "sample/table_fillers.h"

#include <algorithm>
#include <array>

#include "base/text.h"

namespace veldiag::sample {

TableFiller fillerFor(std::string_view tableName) {
  static const struct {
    std::string_view name;
    TableFiller filler;
  } kFillers[] = {
      {"users", fillUsers},
      {"userpermissions", fillUserPermissions},
      {"rftables", fillRfTables},
      {"attributes", fillAttributes},
      {"charattributes", fillCharAttributes},
      {"memoattributes", fillMemoAttributes},
      {"enumattributes", fillEnumAttributes},
      {"enumvalues", fillEnumValues},
      {"classes", fillClasses},
      {"descript", fillDescript},
      {"exams", fillExams},
      {"examques", fillExamQues},
      {"exiles", fillExiles},
      {"mathanswers", fillMathAnswers},
      {"mathtemplates", fillMathTemplates},
      {"printopt", fillPrintOpt},
      {"quests", fillQuests},
      {"questype", fillQuesType},
      {"racesettings", fillRaceSettings},
      {"sessions", fillSessions},
      {"sesquests", fillSesQuests},
      {"sesresults", fillSesResults},
      {"standard", fillStandard},
      {"stanques", fillStanQues},
      {"students", fillStudents},
      {"templates", fillTemplates},
  };
  // A case-insensitive linear search over the listed names; an unknown name gives nullptr.
  for (const auto& entry : kFillers) {
    if (equalsIgnoreCase(entry.name, tableName)) return entry.filler;
  }
  return nullptr;
}

FolderFacts courseFacts(SampleRandom& rng, const RowQuota& quota) {
  FolderFacts facts;
  facts.quota = quota;
  // Two draws in this order: 2 to 4 classes, then 8 to 24 students per class.
  facts.classCount = 2 + pick(rng, 3);
  facts.studentsPerClass = 8 + pick(rng, 17);
  // About 25 questions per exam and 30 per session, never fewer than a couple of each.
  facts.examCount = std::max<uint64_t>(2, quota.examques / 25);
  facts.sessionCount = std::max<uint64_t>(2, quota.sesquests / 30);
  return facts;
}

// Users and their permissions live in the brand folder and are shared by every course.

Status fillUsers(TableSink& table, const FolderFacts&, SampleRandom& rng) {
  dbf::Field* id = table.field("user_id");
  dbf::Field* name = table.field("user_name");
  dbf::Field* password = table.field("password");
  dbf::Field* editPassword = table.field("edit_pswd");
  for (uint64_t n = 1; n <= kUserCount; ++n) {
    VELDIAG_RETURN_IF_ERROR(table.startRecord());
    table.setText(id, recordId(n));
    // The first user is the administrator the product installs; the others are teachers.
    table.setText(
        name, n == 1 ? std::string("admin") : toLower(firstName(rng).substr(0, 1) + lastName(rng)));
    table.setText(password, n == 1 ? std::string("") : passwordText(rng));
    // For user 1 the condition short-circuits, so the administrator takes no draw here and always
    // gets "T".
    table.setText(editPassword, n == 1 || pick(rng, 2) ? "T" : "F");
    VELDIAG_RETURN_IF_ERROR(table.append());
  }
  return Status::ok();
}

Status fillUserPermissions(TableSink& table, const FolderFacts&, SampleRandom& rng) {
  static constexpr std::array<std::string_view, 4> kTypes = {"A", "C", "E", "R"};
  for (uint64_t n = 1; n <= kUserCount; ++n) {
    // User 1 gets one record per type in list order. Every other user gets 1 to 3 records with
    // independently drawn types, so a type can repeat for one user.
    const uint64_t count = n == 1 ? kTypes.size() : 1 + pick(rng, 3);
    for (uint64_t i = 0; i < count; ++i) {
      VELDIAG_RETURN_IF_ERROR(table.startRecord());
      table.setText("user_id", recordId(n));
      table.setText("perm_type", kTypes[n == 1 ? i : pick(rng, kTypes.size())]);
      // Two seven-digit ids, each 1 to 20, side by side make a 14-character value.
      table.setText("perm_id", recordId(1 + pick(rng, 20)) + recordId(1 + pick(rng, 20)));
      VELDIAG_RETURN_IF_ERROR(table.append());
    }
  }
  return Status::ok();
}

}  // namespace veldiag::sample
