// Builds a whole index file from scratch: every tag's pairs are sorted (KeySorter, within a
// shared memory budget), the trees are written bottom-up, the tag directory last, and the new
// file replaces the old one by rename only after it is complete and synced, so a failed rebuild
// leaves the previous index untouched. This is the reindex and the universal repair.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
#include "dbf/cdx/key_sorter.h"
#include "dbf/cdx/tag_description.h"

namespace veldiag::dbf::cdx {

class IndexBuilder {
 public:
  // InvalidArgument for a bad definition or two tags with one stored name.
  static Result<IndexBuilder> create(std::vector<TagDescription> tags, SortOptions options = {});

  // The pair of one record for one tag (the caller applies FOR filters).
  Status add(size_t tag, std::string_view key, uint32_t recno);
  // Writes path.vdtmp, syncs it and renames it over path. REQUIRES: called once.
  Status write(const std::string& path);

 private:
  IndexBuilder() = default;
  std::vector<TagDescription> m_tags;
  std::vector<std::unique_ptr<KeySorter>> m_sorters;
};

}  // namespace veldiag::dbf::cdx
