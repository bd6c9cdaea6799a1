// How the requested row count is shared out. The four big tables of a course (quests, examques,
// sesquests, sesresults) together hold all N rows of the installation, spread over the courses
// as evenly as whole numbers allow; inside a course they keep a school's proportions (each
// question asked in a few exams and sessions, each session question answered by a class).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace veldiag::sample {

struct RowQuota {
  uint64_t quests = 0;
  uint64_t examques = 0;
  uint64_t sesquests = 0;
  uint64_t sesresults = 0;

  uint64_t total() const { return quests + examques + sesquests + sesresults; }
};

// One quota per course; the totals add up to totalRows exactly. Empty when courseCount is 0.
std::vector<RowQuota> splitRows(uint64_t totalRows, size_t courseCount);

}  // namespace veldiag::sample
