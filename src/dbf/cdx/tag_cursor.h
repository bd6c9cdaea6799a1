// TagCursor: moves through one tag in its order (a descending tag is stored ascending and walked
// backwards) and finds keys. It keeps its place by (key, record number), so after the index
// changed underneath it (upkeep through the same CdxFile, or another program in shared mode) it
// finds its place again instead of following stale pages. Damage met on the way comes back as
// Corruption and leaves the cursor off the tag.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "dbf/cdx/cdx_file.h"

namespace veldiag::dbf::cdx {

enum class SeekResult {
  kFound,     // on the first entry (in tag order) whose key equals or starts with the target
  kAfter,     // not found; on the entry that follows the target in tag order
  kEndOfTag,  // not found and nothing follows
};

class TagCursor {
 public:
  // REQUIRES: tag < file.tags().size(); the file outlives the cursor.
  TagCursor(CdxFile& file, size_t tag);

  // Each leaves the cursor on an entry or off the tag (isOnEntry() false).
  Status top();
  Status bottom();
  Status next();  // from off the tag after the end: stays off
  Status prev();
  // A key of the tag's length seeks that key; a shorter one (character keys) seeks the first
  // entry starting with it. Longer keys are InvalidArgument.
  Result<SeekResult> seek(std::string_view key);
  // Places the cursor on the entry (key, recno) when the tag holds it; otherwise on the entry
  // that follows that place in tag order (off the tag when none does). Lets the table resume a
  // walk from its current record among many equal keys without scanning them.
  Status seekEntry(std::string_view key, uint32_t recno);

  bool isOnEntry() const { return m_isOnEntry; }
  // REQUIRES: isOnEntry().
  std::string_view key() const { return m_key; }
  uint32_t recordNumber() const { return m_recno; }

 private:
  Status positionFrom(const CdxFile::LeafPosition& pos);
  Status refind();
  // Physical (stored, ascending) moves.
  Status physicalStep(bool isForward);

  CdxFile& m_file;
  size_t m_tag;
  CdxFile::LeafPosition m_pos;
  uint64_t m_generation = 0;
  bool m_isOnEntry = false;
  std::string m_key;
  uint32_t m_recno = 0;
};

}  // namespace veldiag::dbf::cdx
