#include "dbf/table_verify.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "dbf/cdx/key_sorter.h"
#include "dbf/field_codec.h"
#include "dbf/lock_layout.h"
#include "dbf/os_file.h"
#include "dbf/production_index.h"
#include "dbf/table.h"

namespace veldiag::dbf {

namespace {

// Enough faults (or notes) to see what is wrong without drowning the reader.
constexpr size_t kMaxFaults = 50;

void addFault(std::vector<std::string>& faults, std::string text,
              const char* more = "more faults not listed") {
  if (faults.size() < kMaxFaults) {
    faults.push_back(std::move(text));
  } else if (faults.size() == kMaxFaults) {
    faults.push_back(more);
  }
}

std::string shown(std::string_view key) {
  std::string out;
  for (unsigned char c : key) {
    if (c >= 0x20 && c < 0x7F) {
      out.push_back(char(c));
    } else {
      out += fmt::format("\\x{:02X}", c);
    }
  }
  return out;
}

// One (key, record) pair of a sorted stream; isAt false past its end.
struct Pair {
  bool isAt = false;
  std::string key;
  uint32_t recno = 0;

  bool before(const Pair& o) const {
    int c = key.compare(o.key);
    return c < 0 || (c == 0 && recno < o.recno);
  }
};

// The pairs the records say a tag must hold, in tree order.
class ExpectedStream {
 public:
  explicit ExpectedStream(cdx::KeySorter& sorter) : m_sorter(sorter) {}
  Status advance(Pair& p) {
    std::string_view key;
    auto more = m_sorter.next(key, p.recno);
    if (!more) return more.status();
    p.isAt = *more;
    if (p.isAt) p.key.assign(key);
    return Status::ok();
  }

 private:
  cdx::KeySorter& m_sorter;
};

// The pairs a tag holds, in stored (ascending) order: a descending tag is walked backwards.
class HeldStream {
 public:
  HeldStream(cdx::CdxFile& file, size_t tag, bool isDescending)
      : m_cursor(file, tag), m_isDescending(isDescending) {}
  Status advance(Pair& p) {
    Status st;
    if (!m_started) {
      st = m_isDescending ? m_cursor.bottom() : m_cursor.top();
      m_started = true;
    } else {
      st = m_isDescending ? m_cursor.prev() : m_cursor.next();
    }
    if (!st) return st;
    p.isAt = m_cursor.isOnEntry();
    if (p.isAt) {
      p.key.assign(m_cursor.key());
      p.recno = m_cursor.recordNumber();
    }
    return Status::ok();
  }

 private:
  cdx::TagCursor m_cursor;
  bool m_isDescending;
  bool m_started = false;
};

// Compares the tag's walk with the sorted pairs of the records, and seeks each key held.
class TagComparison {
 public:
  TagComparison(cdx::CdxFile& file, size_t tagIndex, cdx::KeySorter& sorter, TagVerdict& verdict)
      : m_file(file),
        m_isUnique(file.tags()[tagIndex].isUnique()),
        m_expected(sorter),
        m_held(m_file, tagIndex, file.tags()[tagIndex].isDescending),
        m_seeker(m_file, tagIndex),
        m_verdict(verdict) {}

  void run() {
    if (!advanceExpected() || !advanceHeld()) return;
    if (m_isUnique) {
      compareUnique();
    } else {
      compareAll();
    }
  }

 private:
  void fault(std::string text) { addFault(m_verdict.faults, std::move(text)); }

  bool advanceExpected() {
    if (Status st = m_expected.advance(m_exp); !st) {
      fault("sorting the records' keys: " + st.message());
      return false;
    }
    return true;
  }

  bool advanceHeld() {
    Pair previous = m_hld;
    if (Status st = m_held.advance(m_hld); !st) {
      fault("walk: " + st.message());
      return false;
    }
    if (!m_hld.isAt) return true;
    ++m_verdict.keyCount;
    if (previous.isAt && m_hld.before(previous)) {
      fault(fmt::format("key \"{}\" of record {} is out of order", shown(m_hld.key), m_hld.recno));
    }
    return true;
  }

  void seekCheck(const std::string& key, uint32_t recno) {
    auto found = m_seeker.seek(key);
    if (!found || *found != cdx::SeekResult::kFound) {
      fault(fmt::format("record {}: a seek of its key \"{}\" fails", recno, shown(key)));
    }
  }

  // Every pair the records give is held, and nothing else.
  bool compareAll() {
    std::string lastSought;
    bool hasSought = false;
    while (m_exp.isAt || m_hld.isAt) {
      if (m_exp.isAt && m_hld.isAt && m_exp.key == m_hld.key && m_exp.recno == m_hld.recno) {
        if (!hasSought || lastSought != m_exp.key) {
          seekCheck(m_exp.key, m_exp.recno);
          lastSought = m_exp.key;
          hasSought = true;
        }
        if (!advanceExpected() || !advanceHeld()) return false;
      } else if (m_exp.isAt && (!m_hld.isAt || m_exp.before(m_hld))) {
        fault(fmt::format("record {}: key \"{}\" is missing", m_exp.recno, shown(m_exp.key)));
        if (!advanceExpected()) return false;
      } else {
        fault(fmt::format("key \"{}\" for record {} does not match the record", shown(m_hld.key),
                          m_hld.recno));
        if (!advanceHeld()) return false;
      }
    }
    return true;
  }

  // One entry per distinct key, held by any record that has the key. A key no entry holds is
  // what FoxPro-family engines leave when the holder's key changed (they promote no other
  // record): a note, not a fault.
  bool compareUnique() {
    while (m_exp.isAt || m_hld.isAt) {
      if (m_hld.isAt && (!m_exp.isAt || m_hld.key < m_exp.key)) {
        fault(fmt::format("key \"{}\" points at record {}, which does not hold it",
                          shown(m_hld.key), m_hld.recno));
        if (!advanceHeld()) return false;
        continue;
      }
      std::string key = m_exp.key;
      if (!m_hld.isAt || m_exp.key < m_hld.key) {
        addFault(
            m_verdict.notes,
            fmt::format(
                "record {}: key \"{}\" is not in the tag and no other record holds it there (stale "
                "unique key; reindex restores it)",
                m_exp.recno, shown(key)),
            "more stale unique keys not listed");
      } else {
        // The same key: each entry must name one of the records that have it.
        int entries = 0;
        uint32_t firstHolder = 0;
        while (m_hld.isAt && m_hld.key == key) {
          while (m_exp.isAt && m_exp.key == key && m_exp.recno < m_hld.recno) {
            if (!advanceExpected()) return false;
          }
          if (!(m_exp.isAt && m_exp.key == key && m_exp.recno == m_hld.recno)) {
            fault(fmt::format("key \"{}\" points at record {}, which does not hold it", shown(key),
                              m_hld.recno));
          } else if (firstHolder == 0) {
            firstHolder = m_hld.recno;
          }
          if (++entries == 2) fault(fmt::format("key \"{}\" appears twice", shown(key)));
          if (!advanceHeld()) return false;
        }
        if (firstHolder != 0) seekCheck(key, firstHolder);
      }
      while (m_exp.isAt && m_exp.key == key) {
        if (!advanceExpected()) return false;
      }
    }
    return true;
  }

  cdx::CdxFile& m_file;
  bool m_isUnique;
  ExpectedStream m_expected;
  HeldStream m_held;
  cdx::TagCursor m_seeker;
  TagVerdict& m_verdict;
  Pair m_exp;
  Pair m_hld;
};

// What a tag's check needs, read from the table before the workers start: they touch the tag
// only through its const keying.
struct TagJob {
  const Tag* tag = nullptr;
  std::string name;
  uint32_t keyLength = 0;
  TagVerdict verdict;
};

// Keys the records for one tag from a scan of its own, then checks the tag's tree and compares
// it with the sorted pairs. file is the index to check, or null to open a read-only handle of
// its own with cacheBytes of cache (a worker's: the table's handle and its page cache belong
// to one thread). The caller holds the index lock for the whole check when others may write,
// so that handle takes none.
void checkTag(platform::Env& env, TagJob& job, cdx::CdxFile* file,
              const std::filesystem::path& indexPath, size_t cacheBytes,
              const std::filesystem::path& tablePath, const HeaderInfo& head,
              const std::vector<FieldInfo>& fields, uint32_t count, const cdx::SortOptions& sort) {
  TagVerdict& verdict = job.verdict;
  std::unique_ptr<cdx::KeySorter> sorter;
  {
    sorter = std::make_unique<cdx::KeySorter>(env, job.keyLength, sort);
    Status added;
    std::string why;
    const Tag& tag = *job.tag;
    int rc = scanTable(
        env, tablePath, head, fields,
        [&](const RecordView& view) {
          if (!tag.admits(view)) return kOk;
          added = sorter->add(tag.keyOf(view), view.recordNumber);
          return added.isOk() ? kOk : kErrIndexDamaged;
        },
        &why);
    if (!added.isOk()) {
      addFault(verdict.faults, "sorting the records' keys: " + added.message());
      return;
    }
    if (rc == kErrRead) {
      addFault(verdict.faults, "reading the records: " + why);
      return;
    }
  }
  std::unique_ptr<cdx::CdxFile> own;
  if (!file) {
    cdx::OpenOptions options;
    options.mode = cdx::OpenMode::kReadOnly;
    options.cacheBytes = cacheBytes;
    auto opened = cdx::CdxFile::open(env, indexPath, options);
    if (!opened) {
      addFault(verdict.faults, "index: " + opened.status().message());
      return;
    }
    own = std::move(opened).value();
    file = own.get();
  }
  auto tagIndex = file->findTag(job.name);
  if (!tagIndex) {
    addFault(verdict.faults, "the index no longer has this tag");
    return;
  }
  if (own) own->setKeyType(*tagIndex, job.tag->keyType());
  for (auto& f : file->verifyTag(*tagIndex, {std::nullopt, count})) {
    addFault(verdict.faults, f);
  }
  if (!verdict.faults.empty()) return;  // walking a broken tree tells nothing more
  if (Status st = sorter->finish(); !st) {
    addFault(verdict.faults, "sorting the records' keys: " + st.message());
    return;
  }
  TagComparison(*file, *tagIndex, *sorter, verdict).run();
}

// A shared lock on the table's header lock range, taken within the timeout: appenders hold it
// while they add a record and its keys, so the count read under it matches the index.
bool lockHeaderShared(OsFile& file, const LockRange& range, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  std::chrono::milliseconds pause{2};
  while (true) {
    if (file.lockShared(range.offset, range.length)) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds{50});
  }
}

std::string busyNote(std::string_view what, std::chrono::milliseconds timeout) {
  return fmt::format(
      "the table is being written by another program ({} stayed locked for {:.1f} s); the "
      "result may be stale",
      what, double(timeout.count()) / 1000.0);
}

}  // namespace

bool TableVerdict::isSound() const {
  if (!tableFaults.empty()) return false;
  return std::all_of(tags.begin(), tags.end(),
                     [](const TagVerdict& t) { return t.faults.empty(); });
}

TableVerdict verifyTable(Table& table, const VerifyOptions& options) {
  TableVerdict verdict;
  (void)table.tagSelect(nullptr);
  std::vector<Tag*> tags = table.tags();
  cdx::CdxFile* index = tags.empty() ? nullptr : &tags.front()->owner().file();

  // In shared mode: the header lock for a consistent record count, and the index lock for the
  // whole check of the index (taken in that order, as appenders take them).
  bool isIndexLocked = false;
  HeaderInfo info;
  if (index && index->mayOthersWrite()) {
    OsFile head;
    LockRange range = headerLock(table.header().header.hasIndexFlag());
    bool isHeadLocked = false;
    if (auto opened = OsFile::open(table.env(), table.path(), OsFile::Mode::kRead)) {
      head = std::move(opened).value();
      isHeadLocked = lockHeaderShared(head, range, options.lockTimeout);
      if (!isHeadLocked) verdict.notes.push_back(busyNote("its header", options.lockTimeout));
    }
    Status st = index->lockForReading(options.lockTimeout);
    if (st.isOk() || st.code() == StatusCode::kBusy) isIndexLocked = true;
    if (st.code() == StatusCode::kBusy) {
      verdict.notes.push_back(busyNote("its index", options.lockTimeout));
    } else if (!st.isOk()) {
      addFault(verdict.tableFaults, "index: " + st.message());
    }
    (void)table.recCount();  // count and file size read under the locks
    info = table.header();
    if (isHeadLocked) head.unlock(range.offset, range.length);
    tags = table.tags();
  } else {
    (void)table.recCount();
    info = table.header();
  }

  const TableHeader& h = info.header;
  uint64_t needed = h.headerLength + uint64_t(h.recordCount) * h.recordLength;
  if (info.fileSize < needed) {
    addFault(verdict.tableFaults, fmt::format("the header counts {} records but the file holds {}",
                                              h.recordCount, info.recordsInFile));
  } else if (info.recordsInFile > h.recordCount) {
    addFault(verdict.tableFaults, fmt::format("the file holds {} records but the header counts {}",
                                              info.recordsInFile, h.recordCount));
  }
  uint32_t count = std::min(h.recordCount, info.recordsInFile);

  // The records' own checks (reads and memo pointers) walk the table; each tag is keyed from
  // a scan of its own and checked apart, side by side on the engine's index workers. The
  // verdict is the same with any count of workers.
  std::vector<TagJob> jobs(tags.size());
  std::vector<size_t> toCheck;
  for (size_t i = 0; i < tags.size(); ++i) {
    TagJob& job = jobs[i];
    job.tag = tags[i];
    job.name = tags[i]->name();
    job.keyLength = tags[i]->info().keyLength;
    job.verdict.name = job.name;
    job.verdict.notUnderstood = tags[i]->whyNotUnderstood();
    if (job.verdict.notUnderstood.empty()) toCheck.push_back(i);
  }
  const bool hasMemo = std::any_of(table.fields().begin(), table.fields().end(),
                                   [](const FieldInfo& f) { return isMemoType(f.type); });
  const unsigned workers =
      toCheck.empty()
          ? 1
          : unsigned(std::clamp<size_t>(tags.front()->owner().indexWorkers(), 1, toCheck.size()));
  cdx::SortOptions sort;
  // Each tag has its share, as when every tag was sorted at once: the budget holds with any
  // count of workers, and sorted runs that stay near the caches merge fast.
  sort.memoryBudget =
      std::max<size_t>(options.memoryBudget / std::max<size_t>(toCheck.size(), 1), 4096);
  sort.tempDir = options.tempDir;
  sort.expectedPairs = count;
  const std::filesystem::path indexPath = index ? index->path() : std::filesystem::path();

  auto checkRecords = [&] {
    for (uint32_t r = 1; r <= count; ++r) {
      // Forward steps read through the table's read-ahead window; a jump only after a failure.
      int rc = r == 1 ? table.top() : table.recNo() == r - 1 ? table.skip(1) : table.go(r);
      if (rc != kOk || table.recNo() != r) {
        addFault(verdict.tableFaults, fmt::format("record {}: {}", r, table.lastStatus().reason));
        continue;
      }
      if (!hasMemo) continue;
      for (int i = 1; i <= table.numFields(); ++i) {
        Field* f = table.field(i);
        if (!isMemoType(f->type())) continue;
        std::string text;
        if (f->memoRead(&text) != kOk) {
          addFault(verdict.tableFaults, table.lastStatus().reason);  // names record and field
        }
      }
    }
  };
  if (workers <= 1) {
    checkRecords();
    for (size_t i : toCheck) {
      checkTag(table.env(), jobs[i], index, indexPath, 0, table.path(), info, table.fields(), count,
               sort);
    }
  } else {
    // The caller's thread walks the records, then takes tags like the others; each worker
    // checks a tag through a read-only handle of its own.
    std::atomic<size_t> nextTag{0};
    auto takeTags = [&] {
      for (size_t k; (k = nextTag.fetch_add(1)) < toCheck.size();) {
        checkTag(table.env(), jobs[toCheck[k]], nullptr, indexPath,
                 cdx::OpenOptions{}.cacheBytes / workers, table.path(), info, table.fields(), count,
                 sort);
      }
    };
    std::vector<std::thread> threads;
    for (unsigned w = 1; w < workers; ++w) {
      try {
        threads.emplace_back(takeTags);
      } catch (const std::system_error&) {
        break;  // the threads there are take the tags
      }
    }
    checkRecords();
    takeTags();
    for (auto& t : threads) t.join();
  }
  for (TagJob& job : jobs) verdict.tags.push_back(std::move(job.verdict));
  if (isIndexLocked) (void)index->unlock();
  (void)table.tagSelect(nullptr);
  return verdict;
}

}  // namespace veldiag::dbf
