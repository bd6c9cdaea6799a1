/*
 * Splits a row total evenly over courses, then each course's rows into four table shares.
 */
#include "sample/row_quota.h"

namespace veldiag::sample {
namespace {

// Parts per 100 of a course's rows; sesresults takes the rest.
constexpr uint64_t kQuestsShare = 10;
constexpr uint64_t kExamquesShare = 15;
constexpr uint64_t kSesquestsShare = 20;

}  // namespace

std::vector<RowQuota> splitRows(uint64_t totalRows, size_t courseCount) {
  std::vector<RowQuota> quotas(courseCount);
  for (size_t i = 0; i < courseCount; ++i) {
    // 10 rows over 3 courses give 4, 3, 3: the remainder goes to the first courses.
    const uint64_t rows = totalRows / courseCount + (i < totalRows % courseCount ? 1 : 0);
    RowQuota& q = quotas[i];
    q.quests = rows * kQuestsShare / 100;
    q.examques = rows * kExamquesShare / 100;
    q.sesquests = rows * kSesquestsShare / 100;
    // The shares round down and sesresults takes the rest, so each quota adds up to rows exactly.
    q.sesresults = rows - q.quests - q.examques - q.sesquests;
  }
  return quotas;
}

}  // namespace veldiag::sample
