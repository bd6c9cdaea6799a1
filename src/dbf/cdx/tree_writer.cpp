#include "dbf/cdx/tree_writer.h"

#include <cstring>
#include <string>
#include <vector>

#include "dbf/cdx/cdx_layout.h"
#include "dbf/cdx/node_page.h"

namespace veldiag::dbf::cdx {

namespace {

constexpr size_t kBatchPages = 128;

// Collects consecutive pages and writes them in batches.
class PageSink {
 public:
  PageSink(PageFile& file, uint64_t start) : m_file(file), m_next(start), m_batchStart(start) {}
  uint64_t nextOffset() const { return m_next; }
  Status add(const PageBytes& page) {
    m_batch.insert(m_batch.end(), page.begin(), page.end());
    m_next += kPageSize;
    if (m_batch.size() >= kBatchPages * kPageSize) return flush();
    return Status::ok();
  }
  Status flush() {
    if (!m_batch.empty())
      VELDIAG_RETURN_IF_ERROR(m_file.write(m_batchStart, m_batch.data(), m_batch.size()));
    m_batch.clear();
    m_batchStart = m_next;
    return Status::ok();
  }

 private:
  PageFile& m_file;
  uint64_t m_next;
  uint64_t m_batchStart;
  std::vector<uint8_t> m_batch;
};

// The last pair of each page of a level and the page's offset: the entries of the level above.
struct LevelEntries {
  std::string keys;
  std::vector<uint32_t> recnos;
  std::vector<uint32_t> children;
  size_t count() const { return recnos.size(); }
};

// Pages of the interior levels above `entries` leaves that hold keys, as writeTree stacks them.
uint64_t interiorPages(uint64_t entries, uint32_t keyLength) {
  uint64_t capacity = interiorCapacity(keyLength);
  uint64_t pages = 0;
  while (entries > 1) {
    entries = (entries + capacity - 1) / capacity;
    pages += entries;
  }
  return pages;
}

}  // namespace

Result<TreePlan> planTree(SortedKeySource& pairs, const TreeLayout& layout) {
  TreePlan plan;
  LeafSizer sizer(layout.keyLength, layout.fill);
  std::string lastKey;
  bool hasLast = false;
  uint32_t inLeaf = 0;
  for (;;) {
    std::string_view key;
    uint32_t recno = 0;
    auto more = pairs.next(key, recno);
    if (!more) return more.status();
    if (!*more) break;
    if (key.size() != layout.keyLength)
      return Status::invalidArgument("key length differs from the tag's");
    if (layout.isUnique && hasLast && key == lastKey) continue;
    if (!sizer.tryAdd(key, inLeaf ? std::string_view(lastKey) : std::string_view(), recno)) {
      plan.leafCounts.push_back(inLeaf);
      sizer.reset();
      sizer.tryAdd(key, std::string_view(), recno);
      inLeaf = 0;
    }
    lastKey.assign(key);
    hasLast = true;
    ++inLeaf;
  }
  plan.leafCounts.push_back(inLeaf);
  uint64_t filled = inLeaf ? plan.leafCounts.size() : plan.leafCounts.size() - 1;
  plan.pageCount = plan.leafCounts.size() + interiorPages(filled, layout.keyLength);
  return plan;
}

Result<WrittenTree> writeTree(PageFile& file, uint64_t startOffset, SortedKeySource& pairs,
                              const TreeLayout& layout, const TreePlan* plan) {
  if (startOffset % kPageSize != 0)
    return Status::invalidArgument("tree start is not page aligned");
  const uint32_t keyLength = layout.keyLength;
  PageSink sink(file, startOffset);
  LevelEntries above;
  Node leaf;
  leaf.keyLength = keyLength;
  leaf.attributes = kNodeLeaf;
  LeafSizer sizer(keyLength, layout.fill);
  uint64_t keyCount = 0;
  uint32_t previousPage = kNoPage;
  std::string lastKey;
  bool hasLast = false;
  PageBytes page;
  size_t leafIndex = 0;
  auto planMismatch = [] {
    return Status::invalidArgument("the pairs differ from the tree's plan");
  };
  if (plan && plan->leafCounts.empty()) return planMismatch();

  auto emitLeaf = [&](bool isLast) -> Status {
    uint32_t here = uint32_t(sink.nextOffset());
    leaf.left = previousPage;
    leaf.right = isLast ? kNoPage : here + kPageSize;
    if (isLast && previousPage == kNoPage) leaf.attributes |= kNodeRoot;
    encodeLeaf(leaf, layout.fill, page);
    if (leaf.count() > 0) {
      above.keys.append(leaf.key(leaf.count() - 1));
      above.recnos.push_back(leaf.recnos.back());
      above.children.push_back(here);
    }
    previousPage = here;
    leaf.keys.clear();
    leaf.recnos.clear();
    sizer.reset();
    return sink.add(page);
  };

  for (;;) {
    std::string_view key;
    uint32_t recno = 0;
    auto more = pairs.next(key, recno);
    if (!more) return more.status();
    if (!*more) break;
    if (key.size() != keyLength)
      return Status::invalidArgument("key length differs from the tag's");
    if (layout.isUnique && hasLast && key == lastKey) continue;
    lastKey.assign(key);
    hasLast = true;
    if (plan) {
      if (leaf.count() == plan->leafCounts[leafIndex]) {
        if (++leafIndex == plan->leafCounts.size()) return planMismatch();
        VELDIAG_RETURN_IF_ERROR(emitLeaf(false));
      }
    } else {
      std::string_view prev = leaf.count() ? leaf.key(leaf.count() - 1) : std::string_view();
      if (!sizer.tryAdd(key, prev, recno)) {
        VELDIAG_RETURN_IF_ERROR(emitLeaf(false));
        sizer.tryAdd(key, std::string_view(), recno);
      }
    }
    leaf.keys.append(key);
    leaf.recnos.push_back(recno);
    ++keyCount;
  }
  if (plan &&
      (leafIndex + 1 != plan->leafCounts.size() || leaf.count() != plan->leafCounts[leafIndex]))
    return planMismatch();
  VELDIAG_RETURN_IF_ERROR(emitLeaf(true));

  uint32_t root = previousPage;
  size_t capacity = interiorCapacity(keyLength);
  while (above.count() > 1) {
    LevelEntries level = std::move(above);
    above = LevelEntries();
    size_t pages = (level.count() + capacity - 1) / capacity;
    uint32_t first = uint32_t(sink.nextOffset());
    for (size_t p = 0; p < pages; ++p) {
      size_t from = p * capacity;
      size_t to = std::min(level.count(), from + capacity);
      Node node;
      node.keyLength = keyLength;
      node.attributes = pages == 1 ? kNodeRoot : 0;
      node.left = p == 0 ? kNoPage : first + uint32_t(p - 1) * kPageSize;
      node.right = p + 1 == pages ? kNoPage : first + uint32_t(p + 1) * kPageSize;
      node.keys = level.keys.substr(from * keyLength, (to - from) * keyLength);
      node.recnos.assign(level.recnos.begin() + from, level.recnos.begin() + to);
      node.children.assign(level.children.begin() + from, level.children.begin() + to);
      encodeInterior(node, page);
      uint32_t here = first + uint32_t(p) * kPageSize;
      above.keys.append(node.key(node.count() - 1));
      above.recnos.push_back(node.recnos.back());
      above.children.push_back(here);
      VELDIAG_RETURN_IF_ERROR(sink.add(page));
      root = here;
    }
  }
  VELDIAG_RETURN_IF_ERROR(sink.flush());
  if (sink.nextOffset() > 0xFFFFFE00ull) return Status::unsupported("the index would outgrow 4 GB");
  return WrittenTree{root, sink.nextOffset(), keyCount};
}

}  // namespace veldiag::dbf::cdx
