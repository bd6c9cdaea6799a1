#include "dbf/cdx/tag_cursor.h"

#include "dbf/cdx/lock_scope.h"

namespace veldiag::dbf::cdx {

TagCursor::TagCursor(CdxFile& file, size_t tag) : m_file(file), m_tag(tag) {}

Status TagCursor::positionFrom(const CdxFile::LeafPosition& pos) {
  m_pos = pos;
  m_generation = m_file.generation();
  m_isOnEntry = pos.leaf && pos.index < pos.leaf->count();
  if (m_isOnEntry) {
    m_key.assign(pos.leaf->key(pos.index));
    m_recno = pos.leaf->recnos[pos.index];
  }
  return Status::ok();
}

Status TagCursor::top() {
  LockScope lock(m_file);
  VELDIAG_RETURN_IF_ERROR(lock.status());
  m_isOnEntry = false;
  if (m_tag >= m_file.m_trees.size()) return Status::notFound("tag vanished");
  bool isDescending = m_file.m_tags[m_tag].isDescending;
  auto pos = m_file.edgeLeaf(m_file.m_trees[m_tag], isDescending);
  if (!pos) return pos.status();
  return positionFrom(*pos);
}

Status TagCursor::bottom() {
  LockScope lock(m_file);
  VELDIAG_RETURN_IF_ERROR(lock.status());
  m_isOnEntry = false;
  if (m_tag >= m_file.m_trees.size()) return Status::notFound("tag vanished");
  bool isDescending = m_file.m_tags[m_tag].isDescending;
  auto pos = m_file.edgeLeaf(m_file.m_trees[m_tag], !isDescending);
  if (!pos) return pos.status();
  return positionFrom(*pos);
}

Status TagCursor::refind() {
  auto pos =
      m_file.lowerBound(m_file.m_trees[m_tag],
                        SearchTarget{m_key, m_recno, SearchTarget::Mode::kKeyThenRecno}, nullptr);
  if (!pos) return pos.status();
  m_pos = *pos;
  m_generation = m_file.generation();
  return Status::ok();
}

Status TagCursor::physicalStep(bool isForward) {
  std::string key = m_key;
  uint32_t recno = m_recno;
  if (m_generation != m_file.generation()) {
    // Pages may have moved: find the first entry not before the old place.
    VELDIAG_RETURN_IF_ERROR(refind());
    bool isAtOld = m_pos.index < m_pos.leaf->count() && m_pos.leaf->key(m_pos.index) == key &&
                   m_pos.leaf->recnos[m_pos.index] == recno;
    if (!isForward || isAtOld) {
      Status st = isForward ? m_file.stepForward(m_file.m_trees[m_tag], m_pos)
                            : m_file.stepBackward(m_file.m_trees[m_tag], m_pos);
      if (!st.isOk()) {
        m_isOnEntry = false;
        return st;
      }
    }
  } else {
    Status st = isForward ? m_file.stepForward(m_file.m_trees[m_tag], m_pos)
                          : m_file.stepBackward(m_file.m_trees[m_tag], m_pos);
    if (!st.isOk()) {
      m_isOnEntry = false;
      return st;
    }
  }
  return positionFrom(m_pos);
}

Status TagCursor::next() {
  if (!m_isOnEntry) return Status::ok();
  LockScope lock(m_file);
  VELDIAG_RETURN_IF_ERROR(lock.status());
  if (m_tag >= m_file.m_trees.size()) return Status::notFound("tag vanished");
  return physicalStep(!m_file.m_tags[m_tag].isDescending);
}

Status TagCursor::prev() {
  if (!m_isOnEntry) return Status::ok();
  LockScope lock(m_file);
  VELDIAG_RETURN_IF_ERROR(lock.status());
  if (m_tag >= m_file.m_trees.size()) return Status::notFound("tag vanished");
  return physicalStep(m_file.m_tags[m_tag].isDescending);
}

Result<SeekResult> TagCursor::seek(std::string_view key) {
  LockScope lock(m_file);
  VELDIAG_RETURN_IF_ERROR(lock.status());
  m_isOnEntry = false;
  if (m_tag >= m_file.m_trees.size()) return Status::notFound("tag vanished");
  const TagInfo& info = m_file.m_tags[m_tag];
  if (key.size() > info.keyLength)
    return Status::invalidArgument("seek key longer than the tag's keys");
  const CdxFile::Tree& tree = m_file.m_trees[m_tag];
  if (!info.isDescending) {
    auto pos =
        m_file.lowerBound(tree, SearchTarget{key, 0, SearchTarget::Mode::kPrefixBelow}, nullptr);
    if (!pos) return pos.status();
    VELDIAG_RETURN_IF_ERROR(positionFrom(*pos));
  } else {
    // Walking backwards: the first entry in tag order is the last one stored whose leading part
    // is not above the target.
    auto pos =
        m_file.lowerBound(tree, SearchTarget{key, 0, SearchTarget::Mode::kPrefixAtMost}, nullptr);
    if (!pos) return pos.status();
    CdxFile::LeafPosition p = *pos;
    if (p.index == 0 || p.index >= p.leaf->count()) {
      // Step back over the page edge (or from past the end to the last entry).
      Status st = m_file.stepBackward(tree, p);
      if (!st.isOk()) return st;
      if (p.index >= p.leaf->count()) return SeekResult::kEndOfTag;
    } else {
      --p.index;
    }
    VELDIAG_RETURN_IF_ERROR(positionFrom(p));
  }
  if (!m_isOnEntry) return SeekResult::kEndOfTag;
  return m_key.compare(0, key.size(), key) == 0 ? SeekResult::kFound : SeekResult::kAfter;
}

Status TagCursor::seekEntry(std::string_view key, uint32_t recno) {
  LockScope lock(m_file);
  VELDIAG_RETURN_IF_ERROR(lock.status());
  m_isOnEntry = false;
  if (m_tag >= m_file.m_trees.size()) return Status::notFound("tag vanished");
  const TagInfo& info = m_file.m_tags[m_tag];
  if (key.size() != info.keyLength) return Status::invalidArgument("entry key of the wrong length");
  const CdxFile::Tree& tree = m_file.m_trees[m_tag];
  auto pos =
      m_file.lowerBound(tree, SearchTarget{key, recno, SearchTarget::Mode::kKeyThenRecno}, nullptr);
  if (!pos) return pos.status();
  CdxFile::LeafPosition p = *pos;
  bool isExact = p.leaf && p.index < p.leaf->count() && p.leaf->key(p.index) == key &&
                 p.leaf->recnos[p.index] == recno;
  if (info.isDescending && !isExact && p.leaf) {
    // In tag order the following entry is the one stored just before the place.
    Status st = m_file.stepBackward(tree, p);
    if (!st.isOk()) return st;
  }
  return positionFrom(p);
}

}  // namespace veldiag::dbf::cdx
