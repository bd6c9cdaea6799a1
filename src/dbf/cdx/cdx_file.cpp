/*
 * Opens, creates and keeps one compound index file: its tag directory, its page cache, its free
 * list and its index lock. open() wraps a PageFile and reads the directory, and loadDirectory()
 * rebuilds m_tags and m_trees from the tag-of-tags tree; every tag number used by insert, remove
 * and buildTag indexes both vectors. Pages pass through loadNode() and storeNode(), which keep the
 * decoded cache in step with the file, while allocatePage() and freePage() keep the free-list head
 * in the first header. Writes call changed(), so unlock() bumps the header's change counter, and
 * lock() compares that counter to decide whether to reread the directory.
 */
#include "dbf/cdx/cdx_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/bytes.h"
#include "base/text.h"
#include "dbf/cdx/index_builder.h"
#include "dbf/cdx/lock_scope.h"
#include "dbf/cdx/page_error.h"
#include "dbf/cdx/tag_header.h"
#include "dbf/cdx/tree_writer.h"

namespace veldiag::dbf::cdx {

namespace {

// The cache's size (OpenOptions::cacheBytes) counts a page as decoded: its keys at full length,
// up to about 120 KB for a leaf of long, well-compressed keys.
size_t decodedSize(const Node& node) {
  // Counts keys at their decoded bytes, 4 bytes per record number and child, plus fixed overhead;
  // e.g. a leaf of 100 keys of 10 bytes costs sizeof(Node) + 1000 + 400 + 64.
  return sizeof(Node) + node.keys.size() + 4 * (node.recnos.size() + node.children.size()) + 64;
}

// Offset 0 (the first header) and kNoPage are never node pages; widening to 64 bits keeps offset +
// length from wrapping near the top of the 32-bit range. E.g. offset 2*kPageSize passes in a file
// of 3*kPageSize but not in one of 2*kPageSize + 1 bytes.
bool isPageOf(uint32_t offset, uint64_t fileSize, uint32_t length = kPageSize) {
  return offset != 0 && offset != kNoPage && offset % kPageSize == 0 &&
         uint64_t(offset) + length <= fileSize;
}

}  // namespace

bool SearchTarget::isEntryBefore(std::string_view entryKey, uint32_t entryRecno) const {
  switch (mode) {
    // Equal keys are ordered by record number, so duplicates of one key sit in recno order.
    case Mode::kKeyThenRecno: {
      int c = entryKey.compare(key);
      return c < 0 || (c == 0 && entryRecno < recno);
    }
    // Only the entry's first key.size() bytes count, so the search stops at the first entry whose
    // prefix is not below key; e.g. with key "AB", entry "ABX" is not before.
    case Mode::kPrefixBelow:
      return entryKey.substr(0, key.size()).compare(key) < 0;
    // With <=, every entry carrying the prefix counts as before, so the search lands just past
    // them; "ABX" is before "AB" here.
    case Mode::kPrefixAtMost:
      return entryKey.substr(0, key.size()).compare(key) <= 0;
  }
  // Reached only for a mode value outside the enum.
  return false;
}

CdxFile::CdxFile(PageFile file, OpenOptions options)
    : m_file(std::move(file)), m_options(options) {}

CdxFile::~CdxFile() {
  // Releases the byte only where it was taken: by lockForReading, or by lock() in shared mode;
  // exclusive mode and an unlocked read never held it.
  if (m_isReadLocked ||
      (m_lockDepth > 0 && m_options.sharing == Sharing::kShared && !m_isReadingUnlocked)) {
    (void)m_file.unlockByte(kIndexLockOffset);  // closing releases it anyway
  }
}

Status CdxFile::validateDescription(const TagDescription& description) {
  if (description.name.empty()) return Status::invalidArgument("a tag needs a name");
  // Only the first kTagNameLength characters are checked here.
  for (char c : description.name.substr(0, kTagNameLength)) {
    bool ok =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok)
      return Status::invalidArgument("tag name \"" + description.name +
                                     "\" has a character outside A-Z 0-9 _");
  }
  if (description.keyLength == 0 || description.keyLength > kMaxKeyLength) {
    return Status::invalidArgument("tag " + description.name + ": key length outside 1..240");
  }
  // A nullable tag's keys carry their NULL marker byte first.
  uint32_t fixed = fixedKeyLength(description.keyType);
  // A fixed of 0 means the type has no fixed length; otherwise e.g. fixed 8 on a nullable tag
  // needs keyLength 9.
  if (fixed != 0 && fixed + (description.isNullable ? 1 : 0) != description.keyLength) {
    return Status::invalidArgument("tag " + description.name +
                                   ": key length does not suit the key type");
  }
  if (description.keyExpression.empty())
    return Status::invalidArgument("tag " + description.name + ": no key expression");
  // Both expressions share the header pool with a terminating NUL each, hence the +2; an embedded
  // NUL would end an expression early.
  if (description.keyExpression.size() + description.forExpression.size() + 2 > kHeaderPoolSize ||
      description.keyExpression.find('\0') != std::string::npos ||
      description.forExpression.find('\0') != std::string::npos) {
    return Status::invalidArgument("tag " + description.name +
                                   ": expressions do not fit the header");
  }
  if (description.uniqueCode != 0 && description.uniqueCode != 15 && description.uniqueCode != 25) {
    return Status::invalidArgument("tag " + description.name +
                                   ": uniqueness code is not 0, 15 or 25");
  }
  return Status::ok();
}

Result<std::unique_ptr<CdxFile>> CdxFile::open(platform::Env& env,
                                               const std::filesystem::path& path,
                                               OpenOptions options) {
  // The file is opened writable only for kReadWrite.
  auto file = PageFile::open(env, path, options.mode == OpenMode::kReadWrite);
  if (!file) return file.status();
  std::unique_ptr<CdxFile> cdx(new CdxFile(std::move(*file), options));
  LockScope lock(*cdx);
  VELDIAG_RETURN_IF_ERROR(lock.status());
  // In exclusive mode lock() only counts, so the directory is read here instead.
  if (options.sharing == Sharing::kExclusive) VELDIAG_RETURN_IF_ERROR(cdx->loadDirectory());
  return cdx;
}

Result<std::unique_ptr<CdxFile>> CdxFile::create(platform::Env& env,
                                                 const std::filesystem::path& path,
                                                 const std::vector<TagDescription>& tags,
                                                 OpenOptions options) {
  auto builder = IndexBuilder::create(env, tags);
  if (!builder) return builder.status();
  VELDIAG_RETURN_IF_ERROR(builder->write(path));
  auto opened = open(env, path, options);
  if (!opened) return opened.status();
  // The file holds no key types, so each requested type is applied after reopening; a name findTag
  // cannot resolve is skipped.
  for (const TagDescription& description : tags) {
    if (auto at = (*opened)->findTag(description.name))
      (*opened)->setKeyType(*at, description.keyType);
  }
  return opened;
}

Status CdxFile::loadDirectory() {
  // Kept so each tag's caller-supplied key type survives the reload, matched by name.
  std::vector<TagInfo> previous = std::move(m_tags);
  m_tags.clear();
  m_trees.clear();
  m_reusedPages.clear();  // the list on disk is the truth again
  dropCache();
  uint64_t fileSize = m_file.size();
  // A valid file holds at least the first header and the directory's page.
  if (fileSize < kHeaderSize + kPageSize) {
    return Status::corruption(m_file.pathText() + ": file is shorter than a header and a page");
  }
  HeaderBytes bytes;
  VELDIAG_RETURN_IF_ERROR(m_file.read(0, bytes.data(), bytes.size()));
  auto top = decodeTagHeader(bytes.data(), 0, fileSize);
  if (!top) return Status::corruption(m_file.pathText() + ": " + top.status().message());
  // The directory tree: header at 0, blank fill, unique keys, root from the first header.
  m_tagOfTags = Tree{0, top->keyLength, ' ', true, top->rootOffset};
  m_freeHead = top->freeListHead;
  m_knownCounter = top->changeCounter;
  m_knownSize = fileSize;

  std::unordered_map<uint32_t, uint32_t> roots;  // header offset -> root page
  auto pos = edgeLeaf(m_tagOfTags, false);
  if (!pos)
    return Status::corruption(m_file.pathText() + ": tag directory: " + pos.status().message());
  // Ends when stepForward leaves the index at leaf->count(), past the last directory entry.
  while (pos->index < pos->leaf->count()) {
    std::string_view key = pos->leaf->key(pos->index);
    uint32_t headerOffset = pos->leaf->recnos[pos->index];
    // The tag name is the key up to its first NUL, blanks trimmed from the right.
    std::string name(trimRightBlanks(key.substr(0, key.find('\0'))));
    // The header is checked against kHeaderSize, not a page, before it is read.
    if (!isPageOf(headerOffset, fileSize, kHeaderSize)) {
      return Status::corruption(m_file.pathText() + ": tag " + name +
                                ": header offset is not inside the file");
    }
    VELDIAG_RETURN_IF_ERROR(m_file.read(headerOffset, bytes.data(), bytes.size()));
    auto header = decodeTagHeader(bytes.data(), headerOffset, fileSize);
    if (!header) {
      return Status::corruption(m_file.pathText() + ": tag " + name + ": " +
                                header.status().message());
    }
    TagInfo info;
    info.name = name;
    info.headerOffset = headerOffset;
    info.keyLength = header->keyLength;
    info.keyExpression = header->keyExpression;
    info.forExpression = header->forExpression;
    info.options = header->options;
    info.uniqueCode = uniqueCodeForOptions(header->options);
    info.isDescending = header->isDescending;
    for (const TagInfo& old : previous) {
      if (old.name == info.name) info.keyType = old.keyType;
    }
    roots[headerOffset] = header->rootOffset;
    m_tags.push_back(std::move(info));
    auto step = stepForward(m_tagOfTags, *pos);
    if (!step.isOk())
      return Status::corruption(m_file.pathText() + ": tag directory: " + step.message());
  }
  // Sorting by header offset gives creation order, since addTag places new headers at the end of
  // the file.
  std::sort(m_tags.begin(), m_tags.end(),
            [](const TagInfo& a, const TagInfo& b) { return a.headerOffset < b.headerOffset; });
  for (const TagInfo& info : m_tags) {
    // m_trees is built after the sort so m_trees[i] and m_tags[i] describe the same tag.
    m_trees.push_back(Tree{info.headerOffset, info.keyLength, fillByte(info.keyType),
                           info.isUnique(), roots[info.headerOffset]});
  }
  // Cursors built on the old directory see the generation move and find their place again.
  ++m_generation;
  return Status::ok();
}

std::optional<size_t> CdxFile::findTag(std::string_view name) const {
  for (size_t i = 0; i < m_tags.size(); ++i) {
    if (tagNameMatches(m_tags[i].name, name)) return i;
  }
  return std::nullopt;
}

void CdxFile::setKeyType(size_t tag, KeyType type) {
  // An out-of-range tag is ignored.
  if (tag >= m_tags.size()) return;
  m_tags[tag].keyType = type;
  m_trees[tag].fill = fillByte(type);
  // The fill byte changes how trailing-compressed keys decode, so every cached page may be stale
  // and the whole cache goes.
  dropCache();
}

Result<size_t> CdxFile::addTag(const TagDescription& description) {
  VELDIAG_RETURN_IF_ERROR(validateDescription(description));
  LockScope lock(*this);
  VELDIAG_RETURN_IF_ERROR(lock.status());
  std::string name = storedTagName(description.name);
  // Directory keys are blank-padded to the directory's key length before insert or remove.
  std::string key = name;
  key.resize(m_tagOfTags.keyLength, ' ');
  // Replacing a tag removes only its directory entry; its header and tree pages stay in the file
  // unreferenced.
  if (auto old = findTag(name)) {
    std::string oldKey = m_tags[*old].name;
    oldKey.resize(m_tagOfTags.keyLength, ' ');
    VELDIAG_RETURN_IF_ERROR(removeEntry(m_tagOfTags, oldKey, m_tags[*old].headerOffset));
  }
  // Header and root first, the directory entry that points at them last.
  uint64_t headerAt = (m_file.size() + kPageSize - 1) / kPageSize * kPageSize;
  if (headerAt + kHeaderSize + kPageSize > 0xFFFFFE00ull) {
    return Status::unsupported(m_file.pathText() + ": the index would outgrow 4 GB");
  }
  uint32_t headerOffset = uint32_t(headerAt);
  // The new tag's empty root leaf sits directly after its header.
  uint32_t rootOffset = headerOffset + kHeaderSize;
  HeaderBytes bytes = encodeTagHeader(headerOf(description, rootOffset));
  Tree tree{headerOffset, description.keyLength, fillByte(description.keyType),
            isUniqueDescription(description), rootOffset};
  Node root;
  root.attributes = kNodeRoot | kNodeLeaf;
  root.keyLength = description.keyLength;
  VELDIAG_RETURN_IF_ERROR(m_file.write(headerOffset, bytes.data(), bytes.size()));
  VELDIAG_RETURN_IF_ERROR(storeNode(rootOffset, root, tree));
  VELDIAG_RETURN_IF_ERROR(insertEntry(m_tagOfTags, key, headerOffset));
  changed();
  // Reread the directory so tags() stays in header order with the new tag's facts.
  std::vector<TagInfo> keep = m_tags;
  VELDIAG_RETURN_IF_ERROR(loadDirectory());
  for (TagInfo& t : m_tags) {
    for (const TagInfo& k : keep) {
      if (k.name == t.name) t.keyType = k.keyType;
    }
  }
  auto at = findTag(name);
  if (!at) return Status::corruption(m_file.pathText() + ": new tag " + name + " not found");
  // Sets the new tag's type and fill, which loadDirectory could not know for a new name.
  setKeyType(*at, description.keyType);
  return *at;
}

Result<std::shared_ptr<const Node>> CdxFile::loadNode(uint32_t offset, const Tree& tree) {
  if (!isPageOf(offset, m_file.size())) {
    return pageError(offset, "page offset is not a page of the file");
  }
  auto it = m_cache.find(offset);
  // The cache is keyed by offset alone, so an entry decoded with another key length is not reused
  // and the page is read again.
  if (it != m_cache.end() && it->second->keyLength == tree.keyLength) return it->second;
  PageBytes page;
  VELDIAG_RETURN_IF_ERROR(m_file.read(offset, page.data(), page.size()));
  // Decoding needs the tree's key length and fill to expand compressed keys.
  auto node = decodeNode(page.data(), offset, m_file.size(), tree.keyLength, tree.fill);
  if (!node) return node.status();
  auto shared = std::make_shared<const Node>(std::move(*node));
  cacheNode(offset, shared);
  return shared;
}

Status CdxFile::storeNode(uint32_t offset, const Node& node, const Tree& tree) {
  PageBytes page;
  if (!encodeNode(node, tree.fill, page)) {
    return Status::invalidArgument("node does not fit a page");  // callers split first
  }
  VELDIAG_RETURN_IF_ERROR(m_file.write(offset, page.data(), page.size()));
  // The written node replaces any cached decode, so the next loadNode skips the disk.
  cacheNode(offset, std::make_shared<const Node>(node));
  // Marks the lock period as written, so unlock() bumps the change counter.
  changed();
  return Status::ok();
}

Status CdxFile::writeRoot(Tree& tree, uint32_t root) {
  uint8_t b[4];
  writeLE32(b, root);
  // Patches only the root field of the tag's header in place, little-endian.
  VELDIAG_RETURN_IF_ERROR(m_file.write(tree.headerOffset + kHeaderRootOffset, b, 4));
  tree.root = root;
  changed();
  return Status::ok();
}

Result<uint32_t> CdxFile::allocatePage() {
  uint32_t head = m_freeHead;
  // A head of 0 or kNoPage means the free list is empty.
  if (head != 0 && head != kNoPage) {
    // Reuse a page only when it still looks as a free page is left: a next pointer and zeros.
    // Anything else means the list is damaged; it is then abandoned rather than trusted.
    PageBytes page{};
    // Pages already popped during this open are refused, so a list that loops back onto one is not
    // handed out twice.
    bool usable = isPageOf(head, m_file.size()) && head >= kHeaderSize + kPageSize &&
                  !m_reusedPages.count(head) && m_file.read(head, page.data(), page.size()).isOk();
    if (usable) {
      usable = std::all_of(page.begin() + 4, page.end(), [](uint8_t b) { return b == 0; });
    }
    // A damaged head makes next 0, emptying the list both on disk and in memory; allocation then
    // falls through to appending.
    uint32_t next = usable ? readLE32(page.data()) : 0;
    uint8_t b[4];
    writeLE32(b, next);
    VELDIAG_RETURN_IF_ERROR(m_file.write(kHeaderFreeListOffset, b, 4));
    m_freeHead = next;
    if (usable) {
      m_reusedPages.insert(head);
      // Any cached decode of the page's old content is dropped.
      forgetNode(head);
      return head;
    }
  }
  // Appending at the next page boundary; writing a zero page extends the file.
  uint64_t end = (m_file.size() + kPageSize - 1) / kPageSize * kPageSize;
  if (end + kPageSize > 0xFFFFFE00ull) {
    return Status::unsupported(m_file.pathText() + ": the index would outgrow 4 GB");
  }
  PageBytes zero{};
  VELDIAG_RETURN_IF_ERROR(m_file.write(end, zero.data(), zero.size()));
  return uint32_t(end);
}

Status CdxFile::freePage(uint32_t offset) {
  PageBytes page{};
  // The page is zeroed with only the next pointer in its first 4 bytes, the exact shape
  // allocatePage() accepts; kNoPage is stored as 0.
  writeLE32(page.data(), m_freeHead == kNoPage ? 0 : m_freeHead);
  VELDIAG_RETURN_IF_ERROR(m_file.write(offset, page.data(), page.size()));
  uint8_t b[4];
  writeLE32(b, offset);
  VELDIAG_RETURN_IF_ERROR(m_file.write(kHeaderFreeListOffset, b, 4));
  m_freeHead = offset;
  // Once freed, the page may be popped again.
  m_reusedPages.erase(offset);
  forgetNode(offset);
  changed();
  return Status::ok();
}

void CdxFile::cacheNode(uint32_t offset, std::shared_ptr<const Node> node) {
  // Removing the old entry first keeps its size from being counted twice.
  forgetNode(offset);
  size_t size = decodedSize(*node);
  // Over budget the whole cache is cleared, not trimmed; e.g. 127.9 MB used of 128 MB plus a 120
  // KB leaf empties it. A single node larger than the budget is still kept.
  if (m_cacheBytes + size > m_options.cacheBytes) {
    m_cache.clear();
    m_cacheBytes = 0;
  }
  m_cacheBytes += size;
  m_cache[offset] = std::move(node);
}

void CdxFile::forgetNode(uint32_t offset) {
  auto it = m_cache.find(offset);
  if (it == m_cache.end()) return;
  // min keeps the byte count from wrapping below zero.
  m_cacheBytes -= std::min(m_cacheBytes, decodedSize(*it->second));
  m_cache.erase(it);
}

void CdxFile::dropCache() {
  m_cache.clear();
  m_cacheBytes = 0;
  ++m_generation;
}

Status CdxFile::lock() {
  // Only the outermost call takes the byte; the depth counts in exclusive mode too.
  if (m_lockDepth++ > 0 || m_options.sharing == Sharing::kExclusive) return Status::ok();
  Status st = m_file.lockByte(kIndexLockOffset, m_options.lockTimeout);
  if (!st.isOk()) {
    --m_lockDepth;
    return st;
  }
  m_wroteUnderLock = false;
  // Another writer may have grown the file since it was last looked at.
  st = m_file.refreshSize();
  uint8_t counter[4] = {};
  if (st.isOk() && m_file.size() >= kHeaderSize) st = m_file.read(kHeaderCounterOffset, counter, 4);
  // Pages are kept only when the option trusts the counter, a directory is loaded, and both the
  // big-endian counter and the size match what this object last saw; an empty m_tags always forces
  // a reload.
  bool unchanged = m_options.trustChangeCounter && !m_tags.empty() &&
                   readBE32(counter) == m_knownCounter && m_file.size() == m_knownSize;
  if (st.isOk() && !unchanged) st = loadDirectory();
  // A failed reload undoes the depth and releases the byte, leaving the object unlocked.
  if (!st.isOk()) {
    --m_lockDepth;
    (void)m_file.unlockByte(kIndexLockOffset);  // the failure above is what the caller needs
  }
  return st;
}

Status CdxFile::lockForReading(std::chrono::milliseconds timeout) {
  bool othersMayWrite =
      m_options.sharing == Sharing::kShared || m_options.mode == OpenMode::kReadOnly;
  // Nested, or with no other writer possible, the ordinary lock suffices.
  if (m_lockDepth > 0 || !othersMayWrite) return lock();
  Status st = m_file.lockByte(kIndexLockOffset, timeout);
  // Busy means another program kept the lock; the read goes on without it.
  if (!st.isOk() && st.code() != StatusCode::kBusy) return st;
  bool isLocked = st.isOk();
  Status loaded = m_file.refreshSize();
  if (loaded.isOk()) loaded = loadDirectory();  // drops every cached page too
  if (!loaded.isOk()) {
    if (isLocked) (void)m_file.unlockByte(kIndexLockOffset);  // the failure is what matters
    return loaded;
  }
  // Depth was 0 here, so 1 is the outermost level that unlock() closes.
  m_lockDepth = 1;
  m_isReadLocked = isLocked;
  m_isReadingUnlocked = !isLocked;
  // Busy is returned even though the object now counts as locked.
  return st;
}

Status CdxFile::unlock() {
  if (m_lockDepth == 0) return Status::invalidArgument("index unlocked more often than locked");
  if (--m_lockDepth > 0) return Status::ok();
  // Nothing was taken, so nothing is released.
  if (m_isReadingUnlocked) {
    m_isReadingUnlocked = false;
    return Status::ok();
  }
  if (m_isReadLocked) {
    m_isReadLocked = false;
    return m_file.unlockByte(kIndexLockOffset);
  }
  if (m_options.sharing == Sharing::kExclusive) return Status::ok();
  Status st;
  // The counter moves only when this lock period wrote; m_knownSize is updated too, so this
  // object's own write does not force a reload at the next lock().
  if (m_wroteUnderLock && m_file.isWritable()) {
    uint8_t b[4];
    writeBE32(b, ++m_knownCounter);
    st = m_file.write(kHeaderCounterOffset, b, 4);
    m_knownSize = m_file.size();
  }
  m_wroteUnderLock = false;
  Status unlocked = m_file.unlockByte(kIndexLockOffset);
  // A failed counter write is reported before the unlock result.
  return st.isOk() ? unlocked : st;
}

Status CdxFile::sync() { return m_file.sync(); }

Status CdxFile::insert(size_t tag, std::string_view key, uint32_t recno) {
  if (tag >= m_tags.size()) return Status::invalidArgument("no such tag");
  if (key.size() != m_tags[tag].keyLength)
    return Status::invalidArgument("key length differs from the tag's");
  LockScope lock(*this);
  VELDIAG_RETURN_IF_ERROR(lock.status());
  // Checked again because taking the lock may have reread the directory and left fewer tags.
  if (tag >= m_trees.size()) return Status::notFound("tag vanished");
  return insertEntry(m_trees[tag], key, recno);
}

Status CdxFile::remove(size_t tag, std::string_view key, uint32_t recno) {
  if (tag >= m_tags.size()) return Status::invalidArgument("no such tag");
  if (key.size() != m_tags[tag].keyLength)
    return Status::invalidArgument("key length differs from the tag's");
  LockScope lock(*this);
  VELDIAG_RETURN_IF_ERROR(lock.status());
  if (tag >= m_trees.size()) return Status::notFound("tag vanished");
  return removeEntry(m_trees[tag], key, recno);
}

Status CdxFile::buildTag(size_t tag, KeySorter& keys) {
  if (tag >= m_tags.size()) return Status::invalidArgument("no such tag");
  if (keys.keyLength() != m_tags[tag].keyLength) {
    return Status::invalidArgument("key length differs from the tag's");
  }
  LockScope lock(*this);
  VELDIAG_RETURN_IF_ERROR(lock.status());
  if (tag >= m_trees.size()) return Status::notFound("tag vanished");
  Tree& tree = m_trees[tag];
  // The new tree starts at the next page boundary past the current end.
  uint64_t start = (m_file.size() + kPageSize - 1) / kPageSize * kPageSize;
  auto written =
      writeTree(m_file, start, keys, TreeLayout{tree.keyLength, tree.fill, tree.isUnique});
  if (!written) return written.status();
  // writeTree wrote through m_file directly, so cached pages are dropped before the header is
  // switched to the new root.
  dropCache();
  // The old tree's pages stay unreferenced; a full rebuild (IndexBuilder) reclaims them.
  return writeRoot(tree, written->rootOffset);
}

}  // namespace veldiag::dbf::cdx
