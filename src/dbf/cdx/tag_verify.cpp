// The structural check of a tag's tree and of the whole file: every page reached once, keys in
// order across the tag, each interior entry equal to the last key of its child, one sibling chain
// per level that matches the tree, leaf free space as recomputed, leaves all at one depth, and the
// free list. The walk follows child pointers only, with a visited-page set and a depth limit, so
// a damaged file can never make it loop.
#include <cstdio>
#include <functional>
#include <map>

#include "dbf/cdx/cdx_file.h"
#include "dbf/cdx/lock_scope.h"

namespace veldiag::dbf::cdx {

namespace {

constexpr size_t kMaxDepth = 64;
constexpr size_t kMaxFaults = 200;

std::string hex(uint64_t v) {
  char b[24];
  std::snprintf(b, sizeof b, "0x%llX", static_cast<unsigned long long>(v));
  return b;
}

}  // namespace

void CdxFile::verifyTree(const Tree& tree, const std::string& label,
                         const VerifyExpectations& expect, std::vector<std::string>& faults,
                         std::unordered_set<uint32_t>* claimed) {
  auto fault = [&](const std::string& text) {
    if (faults.size() < kMaxFaults) {
      faults.push_back(label.empty() ? text : label + ": " + text);
    } else if (faults.size() == kMaxFaults) {
      faults.push_back(label.empty() ? "more faults not listed"
                                     : label + ": more faults not listed");
    }
  };
  std::unordered_set<uint32_t> visited;
  std::map<size_t, std::vector<std::pair<uint32_t, std::pair<uint32_t, uint32_t>>>> levels;
  int leafDepth = -1;
  bool hasPrevious = false;
  std::string previousKey;
  uint32_t previousRecno = 0;
  uint64_t keyCount = 0;

  std::function<void(uint32_t, size_t, const std::string*, uint32_t, const std::string&)> visit =
      [&](uint32_t offset, size_t depth, const std::string* expectedKey, uint32_t expectedRecno,
          const std::string& from) {
        if (depth >= kMaxDepth) {
          fault("tree deeper than " + std::to_string(kMaxDepth) + " levels at " + from);
          return;
        }
        if (offset == 0 || offset % kPageSize != 0 ||
            uint64_t(offset) + kPageSize > m_file.size()) {
          fault("page offset " + hex(offset) + " (" + from + ") is not a page of the file");
          return;
        }
        if (!visited.insert(offset).second) {
          fault("page " + hex(offset) + " reached twice (" + from + ")");
          return;
        }
        if (claimed && !claimed->insert(offset).second) {
          fault("page " + hex(offset) + " also belongs to another tree");
        }
        auto loaded = loadNode(offset, tree);
        if (!loaded) {
          fault(loaded.status().message());
          return;
        }
        const Node& node = **loaded;
        levels[depth].push_back({offset, {node.left, node.right}});
        if (expectedKey && node.count() > 0) {
          size_t last = node.count() - 1;
          if (node.key(last) != *expectedKey || node.recnos[last] != expectedRecno) {
            fault("interior entry (" + from + ") differs from the last key of page " + hex(offset));
          }
        }
        if (node.isLeaf()) {
          if (leafDepth < 0) leafDepth = int(depth);
          if (int(depth) != leafDepth) fault("leaf page " + hex(offset) + " at another depth");
          if (depth > 0 && node.count() == 0) fault("empty leaf page " + hex(offset));
          // Writers choose wider entries than the minimum and count duplicate bytes their own
          // way; the free space must agree with this page's own entry size and stored bytes.
          if (node.storedFreeSpace != node.layoutFreeSpace) {
            fault("leaf page " + hex(offset) + ": free space " +
                  std::to_string(node.storedFreeSpace) + " should be " +
                  std::to_string(node.layoutFreeSpace));
          }
          for (size_t i = 0; i < node.count(); ++i) {
            std::string_view key = node.key(i);
            uint32_t recno = node.recnos[i];
            if (hasPrevious) {
              int c = key.compare(previousKey);
              if (c < 0 || (c == 0 && recno <= previousRecno)) {
                fault("keys out of order at page " + hex(offset) + " entry " + std::to_string(i));
              } else if (c == 0 && tree.isUnique) {
                fault("key repeated in a unique tag at page " + hex(offset) + " entry " +
                      std::to_string(i));
              }
            }
            if (expect.recordCount && (recno == 0 || recno > *expect.recordCount)) {
              fault("record number " + std::to_string(recno) + " at page " + hex(offset) +
                    " is not a record of the table");
            }
            hasPrevious = true;
            previousKey.assign(key);
            previousRecno = recno;
          }
          keyCount += node.count();
          return;
        }
        if (node.count() == 0) fault("interior page " + hex(offset) + " without entries");
        for (size_t i = 0; i < node.count(); ++i) {
          std::string key(node.key(i));
          visit(node.children[i], depth + 1, &key, node.recnos[i],
                "page " + hex(offset) + " entry " + std::to_string(i));
        }
      };

  visit(tree.root, 0, nullptr, 0, "header " + hex(tree.headerOffset));
  for (auto& [depth, pages] : levels) {
    for (size_t i = 0; i < pages.size(); ++i) {
      uint32_t wantLeft = i == 0 ? kNoPage : pages[i - 1].first;
      uint32_t wantRight = i + 1 == pages.size() ? kNoPage : pages[i + 1].first;
      if (pages[i].second.first != wantLeft || pages[i].second.second != wantRight) {
        fault("sibling chain broken at page " + hex(pages[i].first) + " (level " +
              std::to_string(depth) + ")");
      }
    }
  }
  if (expect.keyCount && *expect.keyCount != keyCount) {
    fault("holds " + std::to_string(keyCount) + " keys, expected " +
          std::to_string(*expect.keyCount));
  }
}

std::vector<std::string> CdxFile::verifyTag(size_t tag, const VerifyExpectations& expect) {
  std::vector<std::string> faults;
  LockScope lock(*this);
  if (!lock.status().isOk()) return {lock.status().message()};
  if (tag >= m_trees.size()) return {"no such tag"};
  dropCache();  // check what is on disk
  // No label: the caller names the tag.
  verifyTree(m_trees[tag], "", expect, faults, nullptr);
  return faults;
}

std::vector<std::string> CdxFile::verifyFile() {
  std::vector<std::string> faults;
  LockScope lock(*this);
  if (!lock.status().isOk()) return {lock.status().message()};
  dropCache();
  if (m_file.size() % kPageSize != 0) {
    faults.push_back("file size " + std::to_string(m_file.size()) + " is not a multiple of 512");
  }
  std::unordered_set<uint32_t> claimed{0, kPageSize};
  for (const TagInfo& info : m_tags) {
    if (!claimed.insert(info.headerOffset).second ||
        !claimed.insert(info.headerOffset + kPageSize).second) {
      faults.push_back("tag " + info.name + ": header overlaps another header");
    }
  }
  verifyTree(m_tagOfTags, "tag directory", {}, faults, &claimed);
  for (size_t i = 0; i < m_trees.size(); ++i) {
    verifyTree(m_trees[i], "tag " + m_tags[i].name, {}, faults, &claimed);
  }
  uint32_t free = m_freeHead;
  uint64_t budget = m_file.size() / kPageSize + 1;
  while (free != 0 && free != kNoPage) {
    if (free % kPageSize != 0 || uint64_t(free) + kPageSize > m_file.size()) {
      faults.push_back("free list: " + hex(free) + " is not a page of the file");
      break;
    }
    if (!claimed.insert(free).second || budget-- == 0) {
      faults.push_back("free list: page " + hex(free) + " is in use or listed twice");
      break;
    }
    uint8_t next[4];
    if (!m_file.read(free, next, 4).isOk()) break;
    free = uint32_t(next[0]) | uint32_t(next[1]) << 8 | uint32_t(next[2]) << 16 |
           uint32_t(next[3]) << 24;
  }
  return faults;
}

}  // namespace veldiag::dbf::cdx
