// CdxFile: one open compound index. Lists its tags, creates and replaces tags, keeps a tag's tree
// right as keys come and go (splits, parent updates, new roots, empty pages unlinked onto the free
// list), bulk-loads a tag from sorted keys, checks a tag's structure, and takes the index lock
// for shared use. The caller supplies key bytes of the tag's fixed length and record numbers; it
// evaluates expressions and FOR filters itself. Navigation is TagCursor (tag_cursor.h).
//
// Pages are cached decoded. In exclusive mode the cache lives as long as the file is open. In
// shared mode every operation runs under the index lock (taken here unless the caller holds it
// through lock()/unlock()) and the cache is dropped when the lock is taken: always by default,
// or only when the change counter at offset 8 or the file size moved if the caller says every
// writer keeps that counter. Byte layout and policies: FORMAT.md beside this file.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/result.h"
#include "dbf/cdx/node_page.h"
#include "dbf/cdx/page_file.h"
#include "dbf/cdx/tag_description.h"

namespace veldiag::dbf::cdx {

class KeySorter;
class TagCursor;

enum class OpenMode { kReadOnly, kReadWrite };
enum class Sharing { kExclusive, kShared };

struct OpenOptions {
  OpenMode mode = OpenMode::kReadWrite;
  Sharing sharing = Sharing::kExclusive;
  // Shared mode: keep cached pages while the change counter and file size are unchanged. Only
  // safe when every program writing the file bumps the counter; off by default.
  bool trustChangeCounter = false;
  std::chrono::milliseconds lockTimeout{10000};
  // Bytes of decoded pages kept at most; past it the cache starts over.
  size_t cacheBytes = size_t{128} << 20;
};

// What a check may compare against besides the tree itself.
struct VerifyExpectations {
  std::optional<uint64_t> keyCount;     // keys the tag should hold
  std::optional<uint32_t> recordCount;  // record numbers above it are faults
};

// Ordered (key, record number) comparison target used by searches.
struct SearchTarget {
  enum class Mode { kKeyThenRecno, kPrefixBelow, kPrefixAtMost };
  std::string_view key;
  uint32_t recno = 0;
  Mode mode = Mode::kKeyThenRecno;
  // True when the entry sorts before the target (the searches find the first entry for which
  // this is false).
  bool isEntryBefore(std::string_view entryKey, uint32_t entryRecno) const;
};

class CdxFile {
 public:
  ~CdxFile();
  CdxFile(const CdxFile&) = delete;
  CdxFile& operator=(const CdxFile&) = delete;

  // Opens an existing index through env. Corruption when the first header, the tag directory or
  // a tag header is damaged; the system's codes when the file cannot be opened.
  static Result<std::unique_ptr<CdxFile>> open(platform::Env& env,
                                               const std::filesystem::path& path,
                                               OpenOptions options = {});
  // Writes a new index holding the given tags, all empty (replacing any file at path by rename
  // once written and synced), and opens it. InvalidArgument for a bad definition.
  static Result<std::unique_ptr<CdxFile>> create(platform::Env& env,
                                                 const std::filesystem::path& path,
                                                 const std::vector<TagDescription>& tags,
                                                 OpenOptions options = {});
  // Checks a definition: name, key length, expression pool, uniqueness code.
  static Status validateDescription(const TagDescription& description);

  const std::filesystem::path& path() const { return m_file.path(); }
  // Tags in creation (header offset) order.
  const std::vector<TagInfo>& tags() const { return m_tags; }
  // Index of the tag a name finds (see tagNameMatches), or nullopt.
  std::optional<size_t> findTag(std::string_view name) const;
  // The index does not store key types; the caller says what a tag holds so that trailing
  // compression pads with the right byte. Drops the tag's cached pages.
  void setKeyType(size_t tag, KeyType type);

  // Adds an empty tag, or replaces the tag of that name by an empty one (its old pages are left
  // unreferenced). Returns the tag's index in tags().
  Result<size_t> addTag(const TagDescription& description);

  // Upkeep. key must have the tag's key length. Inserting a (key, recno) that is present, or a
  // key a unique tag already holds, changes nothing. remove() is NotFound when the pair is absent.
  Status insert(size_t tag, std::string_view key, uint32_t recno);
  Status remove(size_t tag, std::string_view key, uint32_t recno);
  // Replaces the tag's tree by one built bottom-up from keys (sorted by KeySorter); the new pages
  // go to the end of the file and the header points at them last; the old pages are left
  // unreferenced. REQUIRES: keys.finish() was called.
  Status buildTag(size_t tag, KeySorter& keys);

  // Every structural fault of the tag's tree, as texts that do not repeat the tag's name (the
  // caller names it); empty when sound. Never loops: pages
  // reached twice, sibling cycles and depth beyond the limit are faults.
  std::vector<std::string> verifyTag(size_t tag, const VerifyExpectations& expect = {});
  // The tag directory, every tag, the free list and pages claimed by two trees.
  std::vector<std::string> verifyFile();

  // Index lock for shared use (nests). In exclusive mode these only count.
  Status lock();
  Status unlock();
  // For a long read such as the check: takes the index lock, waiting at most timeout, whenever
  // another program may write (shared mode, and read-only opens too, which otherwise read
  // without it), then reads the directory again and drops cached pages. When another program
  // holds the lock all that time, goes on without it (the file is read as it is being written)
  // and returns Busy, still counting as locked so that unlock() pairs with it either way. Other
  // failures leave it unlocked. Nested inside lock(), it only counts.
  Status lockForReading(std::chrono::milliseconds timeout);
  bool mayOthersWrite() const {
    return m_options.sharing == Sharing::kShared || m_options.mode == OpenMode::kReadOnly;
  }
  // Forces written pages to disk.
  Status sync();

  // Bumped by every change made through this object and whenever cached pages are dropped, so a
  // cursor knows to find its place again.
  uint64_t generation() const { return m_generation; }

 private:
  friend class TagCursor;
  friend class LockScope;

  struct Tree {
    uint32_t headerOffset = 0;
    uint32_t keyLength = 0;
    uint8_t fill = 0x20;
    bool isUnique = false;
    uint32_t root = 0;
  };
  struct PathStep {
    uint32_t offset;
    size_t index;
  };
  struct LeafPosition {
    std::shared_ptr<const Node> leaf;
    uint32_t offset = kNoPage;
    size_t index = 0;  // == leaf->count() when past the last entry of the tree
  };

  CdxFile(PageFile file, OpenOptions options);

  Status loadDirectory();
  Tree& treeOf(size_t tag) { return m_trees[tag]; }
  Result<std::shared_ptr<const Node>> loadNode(uint32_t offset, const Tree& tree);
  Status storeNode(uint32_t offset, const Node& node, const Tree& tree);
  Status writeRoot(Tree& tree, uint32_t root);
  Result<uint32_t> allocatePage();
  Status freePage(uint32_t offset);
  void dropCache();
  void cacheNode(uint32_t offset, std::shared_ptr<const Node> node);
  void forgetNode(uint32_t offset);
  void changed() {
    ++m_generation;
    m_wroteUnderLock = true;
  }

  // First entry not before target; the path of interior steps when asked.
  Result<LeafPosition> lowerBound(const Tree& tree, const SearchTarget& target,
                                  std::vector<PathStep>* path);
  // Leftmost / rightmost leaf.
  Result<LeafPosition> edgeLeaf(const Tree& tree, bool isRightmost);
  // Moves to the following / preceding entry across leaves; the step checks order so a sibling
  // cycle ends in Corruption instead of a loop.
  Status stepForward(const Tree& tree, LeafPosition& pos);
  Status stepBackward(const Tree& tree, LeafPosition& pos);

  Status insertEntry(Tree& tree, std::string_view key, uint32_t recno);
  Status removeEntry(Tree& tree, std::string_view key, uint32_t recno);
  // insertedAt: index of the entry just added to node (kNothingInserted otherwise); it steers
  // where an overfull page is cut.
  static constexpr size_t kNothingInserted = ~size_t{0};
  Status putNode(Tree& tree, std::vector<PathStep>& path, size_t depth, uint32_t offset, Node node,
                 size_t insertedAt);
  Status splitNode(Tree& tree, std::vector<PathStep>& path, size_t depth, uint32_t offset,
                   Node node, size_t insertedAt);
  Status dropEmptyNode(Tree& tree, std::vector<PathStep>& path, size_t depth, uint32_t offset,
                       const Node& node);
  Status setSiblingLink(const Tree& tree, uint32_t offset, bool isLeftLink, uint32_t value);

  void verifyTree(const Tree& tree, const std::string& label, const VerifyExpectations& expect,
                  std::vector<std::string>& faults, std::unordered_set<uint32_t>* claimed);

  PageFile m_file;
  OpenOptions m_options;
  Tree m_tagOfTags;
  std::vector<TagInfo> m_tags;
  std::vector<Tree> m_trees;
  std::unordered_map<uint32_t, std::shared_ptr<const Node>> m_cache;
  size_t m_cacheBytes = 0;
  std::unordered_set<uint32_t> m_reusedPages;  // popped from the free list while open
  uint32_t m_freeHead = 0;
  uint32_t m_knownCounter = 0;
  uint64_t m_knownSize = 0;
  uint64_t m_generation = 0;
  int m_lockDepth = 0;
  bool m_wroteUnderLock = false;
  bool m_isReadLocked = false;       // lockForReading holds the byte
  bool m_isReadingUnlocked = false;  // lockForReading went on without the lock
};

}  // namespace veldiag::dbf::cdx
