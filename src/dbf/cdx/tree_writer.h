// Writes a whole tag tree bottom-up from pairs in tree order: leaves filled left to right as full
// as a page allows, then each interior level from the last key of every page below, up to one
// root. Pages are consecutive from the start offset and written in large batches; the caller
// points the tag header at the returned root once everything is on disk.
#pragma once

#include <cstdint>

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

// REQUIRES: startOffset is a multiple of 512.
Result<WrittenTree> writeTree(PageFile& file, uint64_t startOffset, SortedKeySource& pairs,
                              const TreeLayout& layout);

}  // namespace veldiag::dbf::cdx
