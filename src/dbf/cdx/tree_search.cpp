// Searches and steps over a tag's tree: descent by an ordered target, the edge leaves, and moves
// between neighbouring entries along the leaf sibling chain. Every descent is bounded in depth
// and every sibling step must land on a strictly greater (or smaller) entry, so a damaged file
// with pointer cycles ends in Corruption rather than a loop.
#include <algorithm>

#include "dbf/cdx/cdx_file.h"
#include "dbf/cdx/page_error.h"

namespace veldiag::dbf::cdx {

namespace {

constexpr size_t kMaxDepth = 64;

// First entry of node for which target.isEntryBefore() is false.
size_t firstNotBefore(const Node& node, const SearchTarget& target) {
  size_t lo = 0, hi = node.count();
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    if (target.isEntryBefore(node.key(mid), node.recnos[mid])) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

// (a, ra) < (b, rb) in the order of the tree.
bool entryLess(std::string_view a, uint32_t ra, std::string_view b, uint32_t rb) {
  int c = a.compare(b);
  return c < 0 || (c == 0 && ra < rb);
}

}  // namespace

Result<CdxFile::LeafPosition> CdxFile::lowerBound(const Tree& tree, const SearchTarget& target,
                                                  std::vector<PathStep>* path) {
  uint32_t offset = tree.root;
  if (path) path->clear();
  for (size_t depth = 0; depth < kMaxDepth; ++depth) {
    auto node = loadNode(offset, tree);
    if (!node) return node.status();
    const Node& n = **node;
    size_t i = firstNotBefore(n, target);
    if (n.isLeaf()) {
      LeafPosition pos{*node, offset, i};
      if (i == n.count() && n.right != kNoPage && !path) {
        // Only a stale parent entry leads here; move on to the next entry.
        if (n.count() == 0) return pos;
        pos.index = n.count() - 1;
        VELDIAG_RETURN_IF_ERROR(stepForward(tree, pos));
      }
      return pos;
    }
    if (n.count() == 0) return pageError(offset, "interior page without entries");
    if (i == n.count()) i = n.count() - 1;
    if (path) path->push_back({offset, i});
    offset = n.children[i];
  }
  return pageError(tree.root, "tree deeper than any index holds (child pointers loop?)");
}

Result<CdxFile::LeafPosition> CdxFile::edgeLeaf(const Tree& tree, bool isRightmost) {
  uint32_t offset = tree.root;
  for (size_t depth = 0; depth < kMaxDepth; ++depth) {
    auto node = loadNode(offset, tree);
    if (!node) return node.status();
    const Node& n = **node;
    if (n.isLeaf()) {
      LeafPosition pos{*node, offset, isRightmost ? n.count() : 0};
      if (n.count() == 0) {
        // An empty edge leaf beside others happens after removals in foreign files: walk on.
        uint32_t next = isRightmost ? n.left : n.right;
        if (next == kNoPage) return pos;
        pos.index = 0;
        Status st = isRightmost ? stepBackward(tree, pos) : stepForward(tree, pos);
        if (!st.isOk()) return st;
        return pos;
      }
      if (isRightmost) pos.index = n.count() - 1;
      return pos;
    }
    if (n.count() == 0) return pageError(offset, "interior page without entries");
    offset = isRightmost ? n.children.back() : n.children.front();
  }
  return pageError(tree.root, "tree deeper than any index holds (child pointers loop?)");
}

Status CdxFile::stepForward(const Tree& tree, LeafPosition& pos) {
  const Node* cur = pos.leaf.get();
  if (pos.index + 1 < cur->count()) {
    ++pos.index;
    return Status::ok();
  }
  bool hasLast = pos.index < cur->count();
  std::string lastKey(hasLast ? cur->key(pos.index) : std::string_view());
  uint32_t lastRecno = hasLast ? cur->recnos[pos.index] : 0;
  uint64_t budget = m_file.size() / kPageSize + 1;
  uint32_t next = cur->right;
  uint32_t from = pos.offset;
  while (next != kNoPage) {
    if (budget-- == 0) return pageError(from, "right sibling chain loops");
    auto node = loadNode(next, tree);
    if (!node) return node.status();
    const Node& n = **node;
    if (!n.isLeaf()) return pageError(next, "right sibling of a leaf is not a leaf");
    if (n.count() > 0) {
      if (hasLast && !entryLess(lastKey, lastRecno, n.key(0), n.recnos[0])) {
        return pageError(next, "right sibling does not continue the key order");
      }
      pos = LeafPosition{*node, next, 0};
      return Status::ok();
    }
    from = next;
    next = n.right;
  }
  pos.index = pos.leaf->count();  // past the end
  return Status::ok();
}

Status CdxFile::stepBackward(const Tree& tree, LeafPosition& pos) {
  const Node* cur = pos.leaf.get();
  if (pos.index > 0 && pos.index <= cur->count()) {
    --pos.index;
    return Status::ok();
  }
  bool hasFirst = cur->count() > 0;
  std::string firstKey(hasFirst ? cur->key(0) : std::string_view());
  uint32_t firstRecno = hasFirst ? cur->recnos[0] : 0;
  uint64_t budget = m_file.size() / kPageSize + 1;
  uint32_t next = cur->left;
  uint32_t from = pos.offset;
  while (next != kNoPage) {
    if (budget-- == 0) return pageError(from, "left sibling chain loops");
    auto node = loadNode(next, tree);
    if (!node) return node.status();
    const Node& n = **node;
    if (!n.isLeaf()) return pageError(next, "left sibling of a leaf is not a leaf");
    if (n.count() > 0) {
      size_t last = n.count() - 1;
      if (hasFirst && !entryLess(n.key(last), n.recnos[last], firstKey, firstRecno)) {
        return pageError(next, "left sibling does not continue the key order");
      }
      pos = LeafPosition{*node, next, last};
      return Status::ok();
    }
    from = next;
    next = n.left;
  }
  pos.index = pos.leaf->count();  // before the start: callers treat as off the tree
  return Status::ok();
}

}  // namespace veldiag::dbf::cdx
