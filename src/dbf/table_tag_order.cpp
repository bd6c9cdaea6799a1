// Table moves in the order of the selected tag: the production index says which record comes
// first, last, next or matches a key; the record itself is then read like any other. The
// end-of-file rules are those of record order (table.h).
#include <fmt/format.h>

#include "dbf/production_index.h"
#include "dbf/table.h"

namespace veldiag::dbf {

std::vector<Tag*> Table::tags() { return m_index ? m_index->allTags() : std::vector<Tag*>{}; }

int Table::tagEdge(bool isBottom) {
  uint32_t recno = 0;
  int rc = m_selectedTag->owner().edge(*m_selectedTag, isBottom, &recno);
  if (rc == kEof) {
    leaveRecord();
    return kEof;
  }
  if (rc != kOk) return rc;
  if (recno == 0 || recno > m_recCount) (void)refreshCount();
  if (recno == 0 || recno > m_recCount) {
    return fail(kErrIndexDamaged, fmt::format("tag {} points at record {} of {}",
                                              m_selectedTag->name(), recno, m_recCount));
  }
  return load(recno, false);
}

int Table::tagSkip(long n) {
  if (int rc = flush(); rc != kOk) return rc;
  if (n == 0) return m_recNo != 0 ? kOk : kEof;
  if (m_recNo == 0) {
    if (!m_atEof) return fail(kErrNoRecord, "skip without a current record");
    if (n > 0) return kEof;
    (void)recCount();
    if (int rc = tagEdge(true); rc != kOk) return rc;
    ++n;
  }
  bool isForward = n > 0;
  long steps = isForward ? n : -n;
  ProductionIndex& index = m_selectedTag->owner();
  for (long i = 0; i < steps; ++i) {
    uint32_t recno = 0;
    int rc = index.step(*m_selectedTag, recordView(), isForward, &recno);
    if (rc == kEof) {
      if (isForward) {
        leaveRecord();
        return kEof;
      }
      // Before the first key: stay on the first record in tag order.
      if (int top = tagEdge(false); top != kOk) return top;
      return kEof;
    }
    if (rc != kOk) return rc;
    if (recno > m_recCount) (void)refreshCount();
    if (recno == 0 || recno > m_recCount) {
      return fail(kErrIndexDamaged, fmt::format("tag {} points at record {} of {}",
                                                m_selectedTag->name(), recno, m_recCount));
    }
    if (int lr = load(recno, false); lr != kOk) return lr;
  }
  return kOk;
}

int Table::seek(std::string_view key) {
  if (int rc = flush(); rc != kOk) return rc;
  if (!m_selectedTag) return fail(kErrNoRecord, "seek needs a selected tag");
  (void)recCount();
  uint32_t recno = 0;
  int rc = m_selectedTag->owner().seek(*m_selectedTag, key, &recno);
  if (rc == kEof) {
    leaveRecord();
    return kEof;
  }
  if (rc != kOk && rc != kAfter) return rc;
  if (recno == 0 || recno > m_recCount) {
    return fail(kErrIndexDamaged, fmt::format("tag {} points at record {} of {}",
                                              m_selectedTag->name(), recno, m_recCount));
  }
  if (int lr = load(recno, false); lr != kOk) return lr;
  return rc;
}

}  // namespace veldiag::dbf
