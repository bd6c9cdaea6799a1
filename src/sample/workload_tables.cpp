// The tables that grow with a school's use: the question bank, exams and their questions, and
// the sessions in which students answered them. The four big ones take their record counts from
// the course's row quota; exams and sessions follow from those.
#include <array>
#include <string>

#include "sample/table_fillers.h"

namespace veldiag::sample {
namespace {

// Base names for exams and sessions. Both fills index it with pick over its size and append a
// number, which gives names such as "Midterm 12".
constexpr std::array<std::string_view, 8> kUnitNames = {
    "Unit 1 Review", "Chapter Quiz", "Midterm", "Weekly Check",
    "Practice Test", "Final Exam",   "Warm-up", "Benchmark"};

// The group (0-based) of record r (0-based) when count records are spread over groups as evenly
// as possible.
uint64_t groupOf(uint64_t record, uint64_t count, uint64_t groups) {
  // Maps a record to floor(record * groups / count), so each group gets an equal share give or
  // take one. With count 10 and groups 3, records 0-3 give 0, 4-6 give 1 and 7-9 give 2. The count
  // check avoids dividing by zero, and with groups 0 every record lands in group 0.
  return count == 0 ? 0 : record * groups / count;
}

}  // namespace

// Writes facts.examCount exams with ids 1 to examCount, the same ids fillExamQues gets from
// groupOf plus one. Each record is started, filled and appended. The first failing step ends the
// fill with its status and leaves the earlier records in the table.
Status fillExams(TableSink& table, const FolderFacts& facts, SampleRandom& rng) {
  for (uint64_t n = 1; n <= facts.examCount; ++n) {
    VELDIAG_RETURN_IF_ERROR(table.startRecord());
    table.setText("exam_id", recordId(n));
    table.setText("user_id", recordId(1 + pick(rng, kUserCount)));
    // Because unit_id is the exam number, no two records share a user_id+unit_id pair, whatever
    // user is drawn.
    table.setText("unit_id", recordId(n));  // user_id+unit_id is a unique tag
    table.setText("date", dateText(schoolDay(rng, facts.today, 700)));
    table.setText("name",
                  std::string(kUnitNames[pick(rng, kUnitNames.size())]) + " " + std::to_string(n));
    table.setNumber("blockview", long(pick(rng, 2)));
    table.setText("print_id", recordId(1 + pick(rng, 3)));
    VELDIAG_RETURN_IF_ERROR(table.append());
  }
  return Status::ok();
}

// Spreads quota.examques question rows over the exams in order with groupOf and numbers the
// questions from 1 inside each exam. Fields are looked up once before the loop and written through
// their pointers.
Status fillExamQues(TableSink& table, const FolderFacts& facts, SampleRandom& rng) {
  dbf::Field* id = table.field("exam_q_id");
  dbf::Field* exam = table.field("exam_id");
  dbf::Field* quest = table.field("quest_id");
  dbf::Field* number = table.field("quest_num");
  dbf::Field* order = table.field("ansorder");
  dbf::Field* option = table.field("ansopt");
  dbf::Field* version = table.field("version");
  const uint64_t count = facts.quota.examques;
  // A group index is below examCount and so can't be all ones. The first record therefore starts
  // its exam's numbering at 1.
  uint64_t lastExam = ~uint64_t(0);
  uint64_t questNumber = 0;
  for (uint64_t r = 0; r < count; ++r) {
    const uint64_t examIndex = groupOf(r, count, facts.examCount);
    // With 10 rows over 3 exams the numbers run 1,2,3,4, 1,2,3, 1,2,3, because groupOf keeps each
    // exam's rows next to each other.
    questNumber = examIndex == lastExam ? questNumber + 1 : 1;
    lastExam = examIndex;
    VELDIAG_RETURN_IF_ERROR(table.startRecord());
    table.setText(id, recordId(r + 1));
    table.setText(exam, recordId(examIndex + 1));
    // The max keeps the bound given to pick at least 1 when the question bank quota is 0.
    table.setText(quest, recordId(1 + pick(rng, std::max<uint64_t>(1, facts.quota.quests))));
    // quest_num is a three-character field, so the number is taken mod 1000. A thousandth question
    // in one exam would be written as 0.
    table.setText(number, std::to_string(questNumber % 1000));
    table.setText(order, pick(rng, 2) ? "ABCDE" : "CADBE");
    // ansopt is "R" only when pick gives 0 out of 4, and empty otherwise.
    table.setText(option, pick(rng, 4) == 0 ? "R" : "");
    table.setNumber(version, long(1 + pick(rng, 2)));
    VELDIAG_RETURN_IF_ERROR(table.append());
  }
  return Status::ok();
}

// Writes quota.quests questions with ids 1 to that quota, the range that fillExamQues and
// fillSesQuests draw quest_id from.
Status fillQuests(TableSink& table, const FolderFacts& facts, SampleRandom& rng) {
  dbf::Field* id = table.field("quest_id");
  dbf::Field* subtopic = table.field("subtopicid");
  dbf::Field* difficulty = table.field("difficulty");
  dbf::Field* user = table.field("user_id");
  dbf::Field* descript = table.field("descriptid");
  dbf::Field* rfTable = table.field("table_id");
  dbf::Field* question = table.field("question");
  dbf::Field* exam = table.field("exam_id");
  dbf::Field* essay = table.field("essay");
  static constexpr std::array<std::string_view, 5> kAnswers = {"answer1", "answer2", "answer3",
                                                               "answer4", "answer5"};
  static constexpr std::array<std::string_view, 5> kPercents = {
      "answer1pct", "answer2pct", "answer3pct", "answer4pct", "answer5pct"};
  std::array<dbf::Field*, 5> answers{};
  std::array<dbf::Field*, 5> percents{};
  for (size_t i = 0; i < 5; ++i) {
    answers[i] = table.field(kAnswers[i]);
    percents[i] = table.field(kPercents[i]);
  }
  dbf::Field* correct = table.field("correctans");
  dbf::Field* blockview = table.field("blockview");
  for (uint64_t n = 1; n <= facts.quota.quests; ++n) {
    VELDIAG_RETURN_IF_ERROR(table.startRecord());
    // Drawn first because an essay skips the answer texts, percents and correctans, and leaves
    // those fields unset.
    const bool isEssay = pick(rng, 15) == 0;
    table.setText(id, recordId(n));
    table.setText(subtopic, recordId(1 + pick(rng, 40)));
    table.setNumber(difficulty, long(1 + pick(rng, 3)));
    table.setText(user, recordId(1 + pick(rng, kUserCount)));
    // descriptid and table_id are usually empty. When set, they point only at ids 1-2 and id 1.
    table.setText(descript, pick(rng, 10) == 0 ? recordId(1 + pick(rng, 2)) : std::string());
    table.setText(rfTable, pick(rng, 25) == 0 ? recordId(1) : std::string());
    table.setMemo(question, questionText(rng, n));
    // When pick gives 0 out of 5, the question links to a randomly drawn exam id. Otherwise
    // exam_id is empty.
    table.setText(exam, pick(rng, 5) == 0 ? recordId(1 + pick(rng, facts.examCount)) : "");
    table.setNumber(essay, isEssay ? 1 : 0);
    if (!isEssay) {
      for (size_t i = 0; i < 5; ++i) {
        // Only the fifth answer may be left empty. The && makes the extra pick happen only for
        // that slot.
        table.setMemo(answers[i], i == 4 && pick(rng, 2) ? std::string() : answerText(rng));
        table.setText(percents[i], std::to_string(pick(rng, 60)));
      }
      // The correct answer is drawn from 1 to 4, the answers that are always filled.
      table.setNumber(correct, long(1 + pick(rng, 4)));
    }
    table.setNumber(blockview, long(pick(rng, 2)));
    VELDIAG_RETURN_IF_ERROR(table.append());
  }
  return Status::ok();
}

// Writes facts.sessionCount sessions with ids 1 to that count, each tied to the folder's area and
// course slot from facts.
Status fillSessions(TableSink& table, const FolderFacts& facts, SampleRandom& rng) {
  for (uint64_t n = 1; n <= facts.sessionCount; ++n) {
    VELDIAG_RETURN_IF_ERROR(table.startRecord());
    table.setText("session_id", recordId(n));
    table.setText("name", std::string(kUnitNames[pick(rng, kUnitNames.size())]) + " session " +
                              std::to_string(n));
    // Builds an HHMM number from hours 8 to 14 and minutes 0 to 59. Draws of 3 and 45 give
    // 800+300+45 = 1145.
    const std::string time = std::to_string(800 + 100 * pick(rng, 7) + pick(rng, 60));
    // The largest time is 1459, so the pad count is never negative. 845 becomes "0845" before it
    // is appended to the date text.
    table.setText("datetime", dateText(schoolDay(rng, facts.today, 365)) +
                                  std::string(4 - time.size(), '0') + time);
    table.setNumber("area", facts.areaId);
    table.setNumber("course", facts.courseSlot);
    table.setNumber("type", long(1 + pick(rng, 3)));
    VELDIAG_RETURN_IF_ERROR(table.append());
  }
  return Status::ok();
}

// Uses the same grouping as fillExamQues, but over sessions. Rows are spread with groupOf, and
// positions restart at 1 for each session.
Status fillSesQuests(TableSink& table, const FolderFacts& facts, SampleRandom& rng) {
  dbf::Field* session = table.field("session_id");
  dbf::Field* quest = table.field("quest_id");
  dbf::Field* answerOrder = table.field("answ_order");
  dbf::Field* id = table.field("sesques_id");
  dbf::Field* version = table.field("version");
  dbf::Field* order = table.field("order");
  const uint64_t count = facts.quota.sesquests;
  uint64_t lastSession = ~uint64_t(0);
  uint64_t position = 0;
  for (uint64_t r = 0; r < count; ++r) {
    const uint64_t sessionIndex = groupOf(r, count, facts.sessionCount);
    position = sessionIndex == lastSession ? position + 1 : 1;
    lastSession = sessionIndex;
    VELDIAG_RETURN_IF_ERROR(table.startRecord());
    table.setText(session, recordId(sessionIndex + 1));
    table.setText(quest, recordId(1 + pick(rng, std::max<uint64_t>(1, facts.quota.quests))));
    table.setText(answerOrder, pick(rng, 2) ? "ABCDE" : "EDCBA");
    table.setText(id, recordId(r + 1));
    table.setNumber(version, long(1 + pick(rng, 2)));
    // Taken mod 1000 so it fits the three digits that the SESVERQUEST tag formats order with.
    table.setNumber(order, long(position % 1000));
    VELDIAG_RETURN_IF_ERROR(table.append());
  }
  return Status::ok();
}

// Walks the students fastest: record r is student 1 + r % students answering session question 1 +
// (r / students) % questions. With 30 students, record 30 moves on to question 2 and student 1. A
// sesques_id+student_id pair repeats only after 30 times the question count records.
Status fillSesResults(TableSink& table, const FolderFacts& facts, SampleRandom& rng) {
  // The trailing space lets a blank answer be drawn as one of six choices.
  static constexpr std::string_view kAnswers = "ABCDE ";
  dbf::Field* student = table.field("student_id");
  dbf::Field* answer = table.field("answer");
  dbf::Field* sesquest = table.field("sesques_id");
  dbf::Field* time = table.field("time");
  // Each session question is answered by the students of one class, one after the other.
  const uint64_t questions = std::max<uint64_t>(1, facts.quota.sesquests);
  // Both counts are clamped to 1 so that the modulo and division below never divide by zero.
  const uint64_t students = std::max<uint64_t>(1, facts.studentCount());
  for (uint64_t r = 0; r < facts.quota.sesresults; ++r) {
    VELDIAG_RETURN_IF_ERROR(table.startRecord());
    table.setText(student, recordId(1 + r % students));
    table.setText(answer, kAnswers.substr(pick(rng, kAnswers.size()), 1));
    table.setText(sesquest, recordId(1 + (r / students) % questions));
    table.setNumber(time, long(3 + pick(rng, 180)));
    VELDIAG_RETURN_IF_ERROR(table.append());
  }
  return Status::ok();
}

}  // namespace veldiag::sample
