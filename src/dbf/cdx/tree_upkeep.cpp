// Keeps a tag's tree right as single keys come and go: insertion with page splits and new roots,
// removal with empty pages unlinked and freed, and the parent entries (each child's last key)
// brought up to date on the way back to the root. New pages are written before the pointers that
// lead to them, so an interrupted change leaves unreferenced pages rather than dangling ones.
#include <algorithm>
#include <cstring>

#include "dbf/cdx/cdx_file.h"
#include "dbf/cdx/page_error.h"

namespace veldiag::dbf::cdx {

namespace {

Node sliceOf(const Node& node, size_t from, size_t to) {
  Node out;
  out.attributes = node.attributes;
  out.keyLength = node.keyLength;
  out.keys = node.keys.substr(from * node.keyLength, (to - from) * node.keyLength);
  out.recnos.assign(node.recnos.begin() + from, node.recnos.begin() + to);
  if (!node.isLeaf()) out.children.assign(node.children.begin() + from, node.children.begin() + to);
  return out;
}

void insertAt(Node& node, size_t i, std::string_view key, uint32_t recno, uint32_t child) {
  node.keys.insert(i * node.keyLength, key);
  node.recnos.insert(node.recnos.begin() + i, recno);
  if (!node.isLeaf()) node.children.insert(node.children.begin() + i, child);
}

void eraseAt(Node& node, size_t i) {
  node.keys.erase(i * node.keyLength, node.keyLength);
  node.recnos.erase(node.recnos.begin() + i);
  if (!node.isLeaf()) node.children.erase(node.children.begin() + i);
}

void setEntry(Node& node, size_t i, std::string_view key, uint32_t recno) {
  std::memcpy(node.keys.data() + i * node.keyLength, key.data(), node.keyLength);
  node.recnos[i] = recno;
}

bool fitsPage(const Node& node, uint8_t fill) {
  if (node.isLeaf()) return leafBytesUsed(node, fill) >= 0;
  return node.count() <= interiorCapacity(node.keyLength);
}

}  // namespace

Status CdxFile::insertEntry(Tree& tree, std::string_view key, uint32_t recno) {
  if (tree.isUnique) {
    auto first = lowerBound(tree, SearchTarget{key, 0, SearchTarget::Mode::kKeyThenRecno}, nullptr);
    if (!first) return first.status();
    if (first->index < first->leaf->count() && first->leaf->key(first->index) == key) {
      return Status::ok();  // a unique tag keeps the entry it has
    }
  }
  std::vector<PathStep> path;
  auto pos = lowerBound(tree, SearchTarget{key, recno, SearchTarget::Mode::kKeyThenRecno}, &path);
  if (!pos) return pos.status();
  const Node& leaf = *pos->leaf;
  if (pos->index < leaf.count() && leaf.key(pos->index) == key &&
      leaf.recnos[pos->index] == recno) {
    return Status::ok();
  }
  Node changedLeaf = leaf;
  insertAt(changedLeaf, pos->index, key, recno, 0);
  return putNode(tree, path, path.size(), pos->offset, std::move(changedLeaf), pos->index);
}

Status CdxFile::removeEntry(Tree& tree, std::string_view key, uint32_t recno) {
  std::vector<PathStep> path;
  auto pos = lowerBound(tree, SearchTarget{key, recno, SearchTarget::Mode::kKeyThenRecno}, &path);
  if (!pos) return pos.status();
  const Node& leaf = *pos->leaf;
  if (pos->index >= leaf.count() || leaf.key(pos->index) != key ||
      leaf.recnos[pos->index] != recno) {
    return Status::notFound("key of record " + std::to_string(recno) + " is not in the tag");
  }
  Node changedLeaf = leaf;
  eraseAt(changedLeaf, pos->index);
  if (changedLeaf.count() == 0 && !path.empty()) {
    return dropEmptyNode(tree, path, path.size(), pos->offset, changedLeaf);
  }
  return putNode(tree, path, path.size(), pos->offset, std::move(changedLeaf), kNothingInserted);
}

Status CdxFile::putNode(Tree& tree, std::vector<PathStep>& path, size_t depth, uint32_t offset,
                        Node node, size_t insertedAt) {
  if (!fitsPage(node, tree.fill)) {
    return splitNode(tree, path, depth, offset, std::move(node), insertedAt);
  }
  VELDIAG_RETURN_IF_ERROR(storeNode(offset, node, tree));
  if (depth == 0 || node.count() == 0) return Status::ok();
  const PathStep& step = path[depth - 1];
  auto parent = loadNode(step.offset, tree);
  if (!parent) return parent.status();
  size_t last = node.count() - 1;
  const Node& p = **parent;
  if (step.index >= p.count()) return pageError(step.offset, "parent entry vanished");
  if (p.key(step.index) == node.key(last) && p.recnos[step.index] == node.recnos[last]) {
    return Status::ok();
  }
  Node changedParent = p;
  setEntry(changedParent, step.index, node.key(last), node.recnos[last]);
  return putNode(tree, path, depth - 1, step.offset, std::move(changedParent), kNothingInserted);
}

Status CdxFile::splitNode(Tree& tree, std::vector<PathStep>& path, size_t depth, uint32_t offset,
                          Node node, size_t insertedAt) {
  size_t n = node.count();
  if (n < 2) return pageError(offset, "a single entry does not fit a page");
  // Where to cut: an entry added at the end (appends in key order) leaves the left page as full
  // as it goes, one added at the start the right page; otherwise near the middle. Without this,
  // appends to a tag whose interior pages hold two entries would add a level per split. Leaves
  // move outwards from the preferred cut until both halves fit (compression makes the byte
  // sizes of the halves differ).
  size_t preferred = n / 2;
  if (insertedAt == n - 1) preferred = n - 1;
  if (insertedAt == 0) preferred = 1;
  size_t cut = 0;
  for (size_t d = 0; d < n && cut == 0; ++d) {
    for (size_t m : {preferred - std::min(preferred, d), preferred + d}) {
      if (m == 0 || m >= n) continue;
      if (fitsPage(sliceOf(node, 0, m), tree.fill) && fitsPage(sliceOf(node, m, n), tree.fill)) {
        cut = m;
        break;
      }
    }
  }
  if (cut == 0) return pageError(offset, "no split of the page fits two pages");
  auto fresh = allocatePage();
  if (!fresh) return fresh.status();
  uint32_t rightOffset = *fresh;
  Node left = sliceOf(node, 0, cut);
  Node right = sliceOf(node, cut, n);
  left.attributes &= uint16_t(~kNodeRoot);
  right.attributes &= uint16_t(~kNodeRoot);
  left.left = node.left;
  left.right = rightOffset;
  right.left = offset;
  right.right = node.right;
  VELDIAG_RETURN_IF_ERROR(storeNode(rightOffset, right, tree));
  if (node.right != kNoPage) {
    VELDIAG_RETURN_IF_ERROR(setSiblingLink(tree, node.right, true, rightOffset));
  }
  VELDIAG_RETURN_IF_ERROR(storeNode(offset, left, tree));
  size_t leftLast = left.count() - 1;
  size_t rightLast = right.count() - 1;
  if (depth == 0) {
    auto rootAt = allocatePage();
    if (!rootAt) return rootAt.status();
    Node root;
    root.attributes = kNodeRoot;
    root.keyLength = tree.keyLength;
    insertAt(root, 0, left.key(leftLast), left.recnos[leftLast], offset);
    insertAt(root, 1, right.key(rightLast), right.recnos[rightLast], rightOffset);
    VELDIAG_RETURN_IF_ERROR(storeNode(*rootAt, root, tree));
    return writeRoot(tree, *rootAt);
  }
  const PathStep& step = path[depth - 1];
  auto parent = loadNode(step.offset, tree);
  if (!parent) return parent.status();
  if (step.index >= (*parent)->count()) return pageError(step.offset, "parent entry vanished");
  Node changedParent = **parent;
  setEntry(changedParent, step.index, left.key(leftLast), left.recnos[leftLast]);
  insertAt(changedParent, step.index + 1, right.key(rightLast), right.recnos[rightLast],
           rightOffset);
  return putNode(tree, path, depth - 1, step.offset, std::move(changedParent), step.index + 1);
}

Status CdxFile::dropEmptyNode(Tree& tree, std::vector<PathStep>& path, size_t depth,
                              uint32_t offset, const Node& node) {
  if (node.left != kNoPage)
    VELDIAG_RETURN_IF_ERROR(setSiblingLink(tree, node.left, false, node.right));
  if (node.right != kNoPage)
    VELDIAG_RETURN_IF_ERROR(setSiblingLink(tree, node.right, true, node.left));
  const PathStep step = path[depth - 1];
  auto parent = loadNode(step.offset, tree);
  if (!parent) return parent.status();
  if (step.index >= (*parent)->count()) return pageError(step.offset, "parent entry vanished");
  Node changedParent = **parent;
  eraseAt(changedParent, step.index);
  if (changedParent.count() == 0) {
    if (depth - 1 == 0) {
      // The last key of the tag went: the root becomes an empty leaf again.
      changedParent.attributes = kNodeRoot | kNodeLeaf;
      changedParent.children.clear();
      VELDIAG_RETURN_IF_ERROR(storeNode(step.offset, changedParent, tree));
    } else {
      VELDIAG_RETURN_IF_ERROR(dropEmptyNode(tree, path, depth - 1, step.offset, changedParent));
    }
  } else {
    VELDIAG_RETURN_IF_ERROR(
        putNode(tree, path, depth - 1, step.offset, std::move(changedParent), kNothingInserted));
  }
  // Freed only once nothing points at it any more.
  return freePage(offset);
}

Status CdxFile::setSiblingLink(const Tree& tree, uint32_t offset, bool isLeftLink, uint32_t value) {
  auto node = loadNode(offset, tree);
  if (!node) return node.status();
  Node changedNode = **node;
  (isLeftLink ? changedNode.left : changedNode.right) = value;
  return storeNode(offset, changedNode, tree);
}

}  // namespace veldiag::dbf::cdx
