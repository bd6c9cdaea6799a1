// The small tables of a course: attributes, classes and students, reading passages, math
// templates, print settings, standards and the like. A few to a few hundred records each.
#include <array>
#include <string>

#include "sample/table_fillers.h"

namespace veldiag::sample {
namespace {

// Shared by fillAttributes, which writes one record per key, and fillAttributeValues, which picks
// one of them per value, so every attr_key in the value tables names an attribute record.
constexpr std::array<std::string_view, 4> kAttributeKeys = {"BLOOM", "DOK", "LEXILE", "SOURCE"};

}  // namespace

Status fillRfTables(TableSink& table, const FolderFacts&, SampleRandom& rng) {
  static constexpr std::array<std::string_view, 4> kTables = {
      "Periodic table of the elements", "Multiplication table", "Metric conversions",
      "Formula sheet"};
  // The records take the first count names of kTables in order, indexed by n - 1; for example, a
  // pick of 2 gives three records with table ids recordId(1..3) and image ids recordId(101..103).
  const uint64_t count = 1 + pick(rng, kTables.size());
  for (uint64_t n = 1; n <= count; ++n) {
    VELDIAG_RETURN_IF_ERROR(table.startRecord());
    table.setText("table_id", recordId(n));
    table.setText("image_id", recordId(100 + n));
    table.setText("descript", kTables[n - 1]);
    VELDIAG_RETURN_IF_ERROR(table.append());
  }
  return Status::ok();
}

Status fillAttributes(TableSink& table, const FolderFacts&, SampleRandom&) {
  static constexpr std::array<std::string_view, 4> kNames = {
      "Bloom's taxonomy level", "Depth of knowledge", "Lexile measure", "Source of the item"};
  for (size_t i = 0; i < kAttributeKeys.size(); ++i) {
    VELDIAG_RETURN_IF_ERROR(table.startRecord());
    table.setText("attr_key", kAttributeKeys[i]);
    table.setText("name", kNames[i]);
    // The type cycles with i: 1, 2, 3, 1 for the four keys.
    table.setNumber("type", long(i % 3) + 1);
    VELDIAG_RETURN_IF_ERROR(table.append());
  }
  return Status::ok();
}

// charattributes, memoattributes and enumattributes hang values on question records.
static Status fillAttributeValues(TableSink& table, const FolderFacts& facts, SampleRandom& rng,
                                  bool isMemo) {
  // The count is capped by the question quota, so table_id never names a question beyond it; for
  // example, a quota of 10 with a pick of 12 gives min(10, 17), which is 10 records.
  const uint64_t count = std::min<uint64_t>(facts.quota.quests, 5 + pick(rng, 20));
  for (uint64_t n = 1; n <= count; ++n) {
    VELDIAG_RETURN_IF_ERROR(table.startRecord());
    table.setText("table_name", "quests");
    // One value per question and attribute: the tables' PRIMARYKEY tags are unique.
    table.setText("table_id", recordId(n));
    table.setText("attr_key", kAttributeKeys[pick(rng, kAttributeKeys.size())]);
    if (isMemo) {
      // Every fourth record (n = 4, 8, ...) gets an empty memo, so readers meet empty memo values
      // too.
      table.setMemo("attr_value",
                    n % 4 == 0 ? std::string() : passageText(rng, 40 + pick(rng, 600)));
    } else {
      table.setText("attr_value", std::to_string(1 + pick(rng, 6)));
    }
    VELDIAG_RETURN_IF_ERROR(table.append());
  }
  return Status::ok();
}

// The char and enum tables share the text path; only the memo table stores its value through
// setMemo.
Status fillCharAttributes(TableSink& table, const FolderFacts& facts, SampleRandom& rng) {
  return fillAttributeValues(table, facts, rng, false);
}
Status fillMemoAttributes(TableSink& table, const FolderFacts& facts, SampleRandom& rng) {
  return fillAttributeValues(table, facts, rng, true);
}
Status fillEnumAttributes(TableSink& table, const FolderFacts& facts, SampleRandom& rng) {
  return fillAttributeValues(table, facts, rng, false);
}

Status fillEnumValues(TableSink& table, const FolderFacts&, SampleRandom&) {
  static constexpr std::array<std::string_view, 6> kLevels = {"Remember", "Understand", "Apply",
                                                              "Analyze",  "Evaluate",   "Create"};
  // Only BLOOM gets enumerated values, one per level, with attr_value text "1" to "6" in the form
  // the non-memo values in fillAttributeValues take.
  for (size_t i = 0; i < kLevels.size(); ++i) {
    VELDIAG_RETURN_IF_ERROR(table.startRecord());
    table.setText("attr_key", "BLOOM");
    table.setText("attr_value", std::to_string(i + 1));
    table.setText("name", kLevels[i]);
    VELDIAG_RETURN_IF_ERROR(table.append());
  }
  return Status::ok();
}

Status fillClasses(TableSink& table, const FolderFacts& facts, SampleRandom& rng) {
  for (uint64_t n = 1; n <= facts.classCount; ++n) {
    VELDIAG_RETURN_IF_ERROR(table.startRecord());
    table.setText("class_id", recordId(n));
    table.setText("course", recordId(uint64_t(facts.courseCode)));
    table.setText("section", "Period " + std::to_string(n) + " - Room " +
                                 std::to_string(100 + pick(rng, 150)));
    // Owners are drawn from 2 + pick(rng, kUserCount - 1), where the other tables here use 1 +
    // pick(rng, kUserCount).
    table.setText("user_id", recordId(2 + pick(rng, kUserCount - 1)));
    VELDIAG_RETURN_IF_ERROR(table.append());
  }
  return Status::ok();
}

Status fillStudents(TableSink& table, const FolderFacts& facts, SampleRandom& rng) {
  // The fields are looked up once before the loop, and each record then sets them through the
  // Field pointers instead of by name.
  dbf::Field* id = table.field("student_id");
  dbf::Field* classId = table.field("class_id");
  dbf::Field* last = table.field("last_name");
  dbf::Field* first = table.field("first_name");
  dbf::Field* number = table.field("studen_num");
  dbf::Field* remote = table.field("remote_num");
  dbf::Field* password = table.field("password");
  for (uint64_t n = 1; n <= facts.studentCount(); ++n) {
    VELDIAG_RETURN_IF_ERROR(table.startRecord());
    table.setText(id, recordId(n));
    // Students fill classes in turn by integer division; with 25 students per class, n = 1 to 25
    // go to class 1 and n = 26 starts class 2. studentsPerClass must not be zero.
    table.setText(classId, recordId(1 + (n - 1) / facts.studentsPerClass));
    table.setText(last, lastName(rng));
    table.setText(first, firstName(rng));
    // Appended rather than "S" + ...: GCC 12 at -O3 warns falsely about the concatenation.
    std::string studentNumber(1, 'S');
    // For example, course code 3 and n = 7 give 20000 + 300 + 7, which is the number "S20307".
    studentNumber += std::to_string(20000 + facts.courseCode * 100 + n);
    table.setText(number, studentNumber);
    // About one draw in four is 0, which leaves remote_num at 0; the others get 1 plus a pick from
    // 32.
    table.setNumber(remote, long(pick(rng, 4) == 0 ? 0 : 1 + pick(rng, 32)));
    table.setText(password, pick(rng, 3) == 0 ? std::string() : passwordText(rng));
    VELDIAG_RETURN_IF_ERROR(table.append());
  }
  return Status::ok();
}

Status fillDescript(TableSink& table, const FolderFacts&, SampleRandom& rng) {
  const uint64_t count = 2 + pick(rng, 6);
  for (uint64_t n = 1; n <= count; ++n) {
    VELDIAG_RETURN_IF_ERROR(table.startRecord());
    table.setText("descriptid", recordId(n));
    table.setMemo("descript", passageText(rng, 300 + pick(rng, 5000)));
    // Only every third description has an image: n = 3 gets recordId(203), n = 6 gets
    // recordId(206).
    table.setText("image_id", n % 3 == 0 ? recordId(200 + n) : std::string());
    table.setNumber("picturepos", long(pick(rng, 3)));
    VELDIAG_RETURN_IF_ERROR(table.append());
  }
  return Status::ok();
}

Status fillExiles(TableSink& table, const FolderFacts& facts, SampleRandom& rng) {
  // The count can be zero when pick gives 0, and the table then gets no records.
  const uint64_t count = std::min<uint64_t>(facts.quota.quests, pick(rng, 6));
  for (uint64_t n = 1; n <= count; ++n) {
    VELDIAG_RETURN_IF_ERROR(table.startRecord());
    table.setText("exile_id", recordId(n));
    table.setText("user_id", recordId(1 + pick(rng, kUserCount)));
    table.setText("quest_id", recordId(1 + pick(rng, facts.quota.quests)));
    VELDIAG_RETURN_IF_ERROR(table.append());
  }
  return Status::ok();
}

Status fillMathAnswers(TableSink& table, const FolderFacts& facts, SampleRandom& rng) {
  // The count is capped by sessionCount, so each session_id names an existing session.
  const uint64_t count = std::min<uint64_t>(facts.sessionCount, 3 + pick(rng, 5));
  static constexpr std::array<std::string_view, 5> kAnswers = {"answer1", "answer2", "answer3",
                                                               "answer4", "answer5"};
  for (uint64_t n = 1; n <= count; ++n) {
    VELDIAG_RETURN_IF_ERROR(table.startRecord());
    table.setText("session_id", recordId(n));
    for (auto name : kAnswers) table.setMemo(name, std::to_string(pick(rng, 100)));
    table.setNumber("correctans", long(1 + pick(rng, 5)));
    table.setNumber("order", long(n));
    table.setNumber("player", long(1 + pick(rng, 4)));
    table.setMemo("solution", "x = " + std::to_string(pick(rng, 50)) + "\r\nCheck: substitute.");
    VELDIAG_RETURN_IF_ERROR(table.append());
  }
  return Status::ok();
}

Status fillMathTemplates(TableSink& table, const FolderFacts&, SampleRandom& rng) {
  static constexpr std::array<std::string_view, 4> kNames = {
      "Linear equations", "Fractions to decimals", "Area of rectangles", "Order of operations"};
  for (size_t i = 0; i < kNames.size(); ++i) {
    VELDIAG_RETURN_IF_ERROR(table.startRecord());
    table.setText("templateid", recordId(i + 1));
    table.setText("name", kNames[i]);
    // The order field is written as record-id text here, where the standards tables set order as a
    // number.
    table.setText("order", recordId(i + 1));
    table.setText("node_id", recordId(1 + pick(rng, 20)));
    table.setMemo("blob", "a=" + std::to_string(pick(rng, 9) + 1) +
                              ";b=" + std::to_string(pick(rng, 9) + 1) + ";op=+");
    table.setText("levels", "1,2,3");
    table.setText("flags", pick(rng, 2) ? "timed" : "");
    // The templates come in pairs: i = 0 and 1 go to group 1, i = 2 and 3 to group 2.
    table.setText("group_id", recordId(1 + i / 2));
    VELDIAG_RETURN_IF_ERROR(table.append());
  }
  return Status::ok();
}

Status fillRaceSettings(TableSink& table, const FolderFacts&, SampleRandom& rng) {
  for (uint64_t n = 1; n <= 2; ++n) {
    VELDIAG_RETURN_IF_ERROR(table.startRecord());
    table.setText("templateid", recordId(n));
    table.setText("node_id", recordId(1 + pick(rng, 20)));
    table.setMemo("data", "laps=" + std::to_string(3 + pick(rng, 5)) + "\r\nspeed=normal");
    VELDIAG_RETURN_IF_ERROR(table.append());
  }
  return Status::ok();
}

Status fillPrintOpt(TableSink& table, const FolderFacts&, SampleRandom& rng) {
  static constexpr std::array<std::string_view, 3> kNames = {"Student copy", "Answer key",
                                                             "Two columns, large print"};
  for (size_t i = 0; i < kNames.size(); ++i) {
    VELDIAG_RETURN_IF_ERROR(table.startRecord());
    table.setText("print_id", recordId(i + 1));
    table.setText("user_id", recordId(1 + pick(rng, kUserCount)));
    table.setText("descript", kNames[i]);
    // Only the first option, the student copy, is marked as the default.
    table.setNumber("default", i == 0 ? 1 : 0);
    table.setMemo("xml", printOptionsXml(rng, kNames[i]));
    VELDIAG_RETURN_IF_ERROR(table.append());
  }
  return Status::ok();
}

// Question types are kept only for the questions that are not plain multiple choice.
Status fillQuesType(TableSink& table, const FolderFacts& facts, SampleRandom& rng) {
  // A record is written for every eighth question: a quota of 20 gives questions 1, 9 and 17.
  for (uint64_t n = 1; n <= facts.quota.quests; n += 8) {
    VELDIAG_RETURN_IF_ERROR(table.startRecord());
    table.setText("quest_id", recordId(n));
    table.setNumber("type", long(2 + pick(rng, 4)));
    table.setNumber("media_type", long(pick(rng, 3)));
    table.setNumber("taxonomy", long(1 + pick(rng, 6)));
    VELDIAG_RETURN_IF_ERROR(table.append());
  }
  return Status::ok();
}

// Two standards trees (state and national): a few strands, each with a few standards below.
namespace {
// Each tree holds kStrands × (1 + kStandardsPerStrand) nodes, 4 × 6 = 24, which fillStanQues
// relies on when it draws node ids.
constexpr uint64_t kStandardTrees = 2;
constexpr uint64_t kStrands = 4;
constexpr uint64_t kStandardsPerStrand = 5;
}  // namespace

Status fillStandard(TableSink& table, const FolderFacts&, SampleRandom& rng) {
  for (uint64_t tree = 1; tree <= kStandardTrees; ++tree) {
    // The node numbering restarts in each tree, so a node is identified by tree_id and node_id
    // together.
    uint64_t node = 0;
    for (uint64_t strand = 1; strand <= kStrands; ++strand) {
      // A strand's node comes before its standards: strand 1 is node 1 with standards 2 to 6, and
      // strand 2 is node 7.
      const uint64_t strandNode = ++node;
      VELDIAG_RETURN_IF_ERROR(table.startRecord());
      table.setNumber("tree_id", long(tree));
      table.setNumber("node_id", long(strandNode));
      // A parent_id of 0 marks a strand at the top of its tree.
      table.setNumber("parent_id", 0);
      table.setNumber("order", long(strand));
      table.setText("descript", "Strand " + std::to_string(strand) + ": " + answerText(rng));
      VELDIAG_RETURN_IF_ERROR(table.append());
      for (uint64_t s = 1; s <= kStandardsPerStrand; ++s) {
        VELDIAG_RETURN_IF_ERROR(table.startRecord());
        table.setNumber("tree_id", long(tree));
        table.setNumber("node_id", long(++node));
        table.setNumber("parent_id", long(strandNode));
        table.setNumber("order", long(s));
        table.setText("descript", std::to_string(strand) + "." + std::to_string(s) +
                                      " Students explain " + answerText(rng));
        VELDIAG_RETURN_IF_ERROR(table.append());
      }
    }
  }
  return Status::ok();
}

Status fillStanQues(TableSink& table, const FolderFacts& facts, SampleRandom& rng) {
  const uint64_t count = std::min<uint64_t>(facts.quota.quests, 300);
  // This must match fillStandard's numbering: node ids 1 to 24 exist in each tree.
  const uint64_t nodesPerTree = kStrands * (kStandardsPerStrand + 1);
  for (uint64_t n = 1; n <= count; ++n) {
    VELDIAG_RETURN_IF_ERROR(table.startRecord());
    // The tree alternates with n: n = 1 goes to tree 2, n = 2 to tree 1.
    table.setNumber("tree_id", long(1 + n % kStandardTrees));
    table.setNumber("node_id", long(1 + pick(rng, nodesPerTree)));
    table.setNumber("quest_id", long(n));
    VELDIAG_RETURN_IF_ERROR(table.append());
  }
  return Status::ok();
}

Status fillTemplates(TableSink& table, const FolderFacts& facts, SampleRandom& rng) {
  const uint64_t count = 1 + pick(rng, 4);
  for (uint64_t n = 1; n <= count; ++n) {
    VELDIAG_RETURN_IF_ERROR(table.startRecord());
    table.setText("templateid", recordId(n));
    table.setText("name", "Unit test template " + std::to_string(n));
    table.setText("area_id", recordId(uint64_t(facts.areaId)));
    table.setText("course_id", recordId(uint64_t(facts.courseSlot)));
    table.setText("user_id", recordId(1 + pick(rng, kUserCount)));
    table.setMemo("blob", "questions=" + std::to_string(10 + pick(rng, 30)) +
                              "\r\nshuffle=" + (pick(rng, 2) ? "yes" : "no"));
    // Only the first template carries a comment; the rest leave it empty.
    table.setText("comment", n == 1 ? "Made by the administrator" : "");
    VELDIAG_RETURN_IF_ERROR(table.append());
  }
  return Status::ok();
}

}  // namespace veldiag::sample
