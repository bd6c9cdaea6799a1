// Writes a whole tag tree bottom-up from pairs in tree order: leaves filled left to right as full
// as a page allows, then each interior level from the last key of every page below, up to one
// root. Pages are consecutive from the start offset and written in large batches; the caller
// points the tag header at the returned root once everything is on disk.
#pragma once

#include <cstdint>
#include <vector>

#include "base/result.h"
#include "dbf/cdx/key_sorter.h"
#include "dbf/cdx/page_file.h"

namespace veldiag::dbf::cdx {

struct TreeLayout {
  uint32_t keyLength = 0;
  uint8_t fill = 0x20;
  bool isUnique = false;  // keep the first pair of each key (the lowest record number)
};

struct WrittenTree {
  uint32_t rootOffset = 0;
  uint64_t endOffset = 0;  // first byte after the tree's pages
  uint64_t keyCount = 0;
};

// Where a tree's leaves end and how many pages it takes, decided from its pairs before any page
// is written: trees whose start offsets depend on the trees before them can then be written
// side by side.
struct TreePlan {
  std::vector<uint32_t> leafCounts;  // pairs kept in each leaf, left to right
  uint64_t pageCount = 0;            // leaves and interior pages
};

// Reads pairs to their end and cuts them into leaves as writeTree does.
Result<TreePlan> planTree(SortedKeySource& pairs, const TreeLayout& layout);

// REQUIRES: startOffset is a multiple of 512. With a plan (made by planTree from the same
// pairs), the leaves end where the plan says; the pages are the same bytes as without one.
Result<WrittenTree> writeTree(PageFile& file, uint64_t startOffset, SortedKeySource& pairs,
                              const TreeLayout& layout, const TreePlan* plan = nullptr);

}  // namespace veldiag::dbf::cdx
