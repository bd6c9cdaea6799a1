#include "dbf/cdx/key_sorter.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "base/bytes.h"
#include "platform/file.h"
#include "platform/host_path.h"
#include "platform/memory_advice.h"

namespace veldiag::dbf::cdx {

namespace {

constexpr size_t kRunBufferSize = size_t{1} << 16;
constexpr size_t kSortEntryOverhead = 32;  // two sort items per pair while sorting
// Pairs up to this size are laid out in sorted order after the sort: the copy fits in the room
// of the freed second sort item and the order's indexes.
constexpr size_t kLaidOutRecordSize = 20;

uint64_t prefixOf(const uint8_t* record, size_t size) {
  uint64_t v = 0;
  for (size_t i = 0; i < 8; ++i) v = (v << 8) | (i < size ? record[i] : 0);
  return v;
}

}  // namespace

// One sorted run in an unlinked temporary file, read back through a buffer.
struct KeySorter::Run {
  platform::File file;
  uint64_t size = 0;
  uint64_t readAt = 0;
  std::vector<uint8_t> buffer;
  size_t pos = 0;
  size_t end = 0;
  const uint8_t* current() const { return buffer.data() + pos; }
  // Moves to the next record; false at the end of the run.
  Result<bool> advance(size_t recordSize, bool isFirst) {
    if (!isFirst) pos += recordSize;
    if (pos + recordSize <= end) return true;
    size_t keep = end - pos;
    std::memmove(buffer.data(), buffer.data() + pos, keep);
    pos = 0;
    end = keep;
    if (end < buffer.size() && readAt < size) {
      size_t want = size_t(std::min<uint64_t>(buffer.size() - end, size - readAt));
      auto n = file.readAt(readAt, buffer.data() + end, want);
      if (!n || *n == 0) return Status::ioError("reading a sort run failed");
      end += *n;
      readAt += *n;
    }
    return pos + recordSize <= end;
  }
};

KeySorter::KeySorter(platform::Env& env, uint32_t keyLength, SortOptions options)
    : m_env(env),
      m_keyLength(keyLength),
      m_recordSize(size_t(keyLength) + 4),
      m_options(std::move(options)) {
  // The pairs that fit in the budget beside their sort items: the next one goes with a run.
  m_spillAt = std::max<size_t>(1, (m_options.memoryBudget + m_recordSize + kSortEntryOverhead - 1) /
                                      (m_recordSize + kSortEntryOverhead));
  if (m_options.expectedPairs > 0) {
    uint64_t pairs = std::min<uint64_t>(m_options.expectedPairs, m_spillAt);
    platform::reserveLarge(m_buffer, size_t(pairs) * m_recordSize);
  }
}

KeySorter::~KeySorter() = default;

Status KeySorter::add(std::string_view key, uint32_t recno) {
  if (key.size() != m_keyLength)
    return Status::invalidArgument("key length differs from the tag's");
  if (m_isFinished) return Status::invalidArgument("keys added after the sort finished");
  if (m_used + m_recordSize > m_buffer.size()) {
    // Grows by doubling, never beyond what the budget lets the buffer hold.
    size_t want = std::max(m_buffer.size() * 2, kRunBufferSize);
    want = std::max(std::min(want, m_spillAt * m_recordSize), m_used + m_recordSize);
    platform::resizeLarge(m_buffer, want);
  }
  uint8_t* at = m_buffer.data() + m_used;
  std::memcpy(at, key.data(), m_keyLength);
  writeBE32(at + m_keyLength, recno);
  m_used += m_recordSize;
  ++m_pairCount;
  if (m_used >= m_spillAt * m_recordSize) return spill();
  return Status::ok();
}

// The pairs are ordered by their first 8 bytes with a least-significant-digit radix sort (one
// counting pass per byte, skipping bytes every pair shares, which the blank tails and high
// record-number bytes of real keys often are), then each run of equal first 8 bytes by the rest.
// Same order as one comparison sort of the whole pairs, at a fraction of its cost on a
// million keys.
void KeySorter::sortBuffer() {
  size_t count = m_used / m_recordSize;
  struct Item {
    uint64_t prefix;
    uint32_t index;
  };
  std::vector<Item> items;
  platform::resizeLarge(items, count);
  const uint8_t* base = m_buffer.data();
  std::vector<std::array<uint32_t, 256>> counts(8);
  for (auto& c : counts) c.fill(0);
  for (size_t i = 0; i < count; ++i) {
    uint64_t prefix = prefixOf(base + i * m_recordSize, m_recordSize);
    items[i] = {prefix, uint32_t(i)};
    for (int b = 0; b < 8; ++b) ++counts[size_t(b)][(prefix >> (8 * b)) & 0xFF];
  }
  std::vector<Item> scratch;
  platform::resizeLarge(scratch, count);
  for (int b = 0; b < 8; ++b) {
    std::array<uint32_t, 256>& c = counts[size_t(b)];
    if (count == 0 || c[(items[0].prefix >> (8 * b)) & 0xFF] == count) continue;  // all alike
    uint32_t sum = 0;
    for (uint32_t& n : c) {
      uint32_t here = n;
      n = sum;
      sum += here;
    }
    for (const Item& item : items) scratch[c[(item.prefix >> (8 * b)) & 0xFF]++] = item;
    items.swap(scratch);
  }
  size_t rs = m_recordSize;
  if (rs > 8) {
    auto rest = [base, rs](const Item& a, const Item& b) {
      return std::memcmp(base + size_t(a.index) * rs + 8, base + size_t(b.index) * rs + 8, rs - 8) <
             0;
    };
    for (size_t start = 0; start < count;) {
      size_t end = start + 1;
      while (end < count && items[end].prefix == items[start].prefix) ++end;
      if (end - start > 1)
        std::sort(items.begin() + ptrdiff_t(start), items.begin() + ptrdiff_t(end), rest);
      start = end;
    }
  }
  m_sortedCount = count;
  scratch = {};
  if (rs <= kLaidOutRecordSize) {
    // The pairs are copied out in their order: whoever reads them (a run being written, the
    // tree writer, once or twice) then reads memory front to back instead of hopping through
    // it. The copy takes no more room than the sort items just freed.
    std::vector<uint8_t> laidOut;
    platform::resizeLarge(laidOut, count * rs);
    for (size_t i = 0; i < count; ++i)
      std::memcpy(laidOut.data() + i * rs, base + size_t(items[i].index) * rs, rs);
    m_buffer.swap(laidOut);
    m_used = count * rs;
    m_order.clear();
  } else {
    platform::resizeLarge(m_order, count);
    for (size_t i = 0; i < count; ++i) m_order[i] = items[i].index;
  }
}

const uint8_t* KeySorter::sortedRecord(size_t i) const {
  size_t index = m_order.empty() ? i : m_order[i];
  return m_buffer.data() + index * m_recordSize;
}

Status KeySorter::spill() {
  sortBuffer();
  std::filesystem::path dir = m_options.tempDir;
  if (dir.empty()) dir = m_env.scratchFolder();
  auto run = std::make_unique<Run>();
  auto file = m_env.createAnonymous(dir);
  if (!file) {
    return platform::retitled(file.status(),
                              "temporary sort file in " + platform::hostPathText(dir));
  }
  run->file = std::move(file).value();
  std::vector<uint8_t> out;
  out.reserve(kRunBufferSize + m_recordSize);
  uint64_t written = 0;
  auto flush = [&]() -> Status {
    if (Status st = run->file.writeAt(written, out.data(), out.size()); !st) {
      return platform::retitled(st, "writing a sort run");
    }
    written += out.size();
    out.clear();
    return Status::ok();
  };
  for (size_t i = 0; i < m_sortedCount; ++i) {
    const uint8_t* r = sortedRecord(i);
    out.insert(out.end(), r, r + m_recordSize);
    if (out.size() >= kRunBufferSize) VELDIAG_RETURN_IF_ERROR(flush());
  }
  VELDIAG_RETURN_IF_ERROR(flush());
  run->size = written;
  m_runs.push_back(std::move(run));
  m_used = 0;  // the buffer is filled again for the next run
  m_order.clear();
  m_order.shrink_to_fit();
  return Status::ok();
}

Status KeySorter::finish() {
  if (m_isFinished) return Status::invalidArgument("sort finished twice");
  m_isFinished = true;
  if (m_runs.empty()) {
    sortBuffer();
    return Status::ok();
  }
  if (m_used > 0) VELDIAG_RETURN_IF_ERROR(spill());
  m_buffer = {};  // every pair is in a run now
  return startMerge();
}

Status KeySorter::startMerge() {
  size_t rs = m_recordSize;
  m_heap.clear();
  for (size_t i = 0; i < m_runs.size(); ++i) {
    Run& run = *m_runs[i];
    run.buffer.resize(std::max(kRunBufferSize, rs * 2));
    run.readAt = 0;
    run.pos = 0;
    run.end = 0;
    auto has = run.advance(rs, true);
    if (!has) return has.status();
    if (*has) m_heap.push_back(i);
  }
  auto greater = [this, rs](size_t a, size_t b) {
    return std::memcmp(m_runs[a]->current(), m_runs[b]->current(), rs) > 0;
  };
  std::make_heap(m_heap.begin(), m_heap.end(), greater);
  return Status::ok();
}

Status KeySorter::rewind() {
  if (!m_isFinished) return Status::invalidArgument("sorted keys rewound before the sort finished");
  m_cursor = 0;
  if (m_runs.empty()) return Status::ok();
  return startMerge();
}

Result<bool> KeySorter::next(std::string_view& key, uint32_t& recno) {
  if (!m_isFinished) return Status::invalidArgument("sorted keys read before the sort finished");
  const uint8_t* record = nullptr;
  if (m_runs.empty()) {
    if (m_cursor >= m_sortedCount) return false;
    record = sortedRecord(m_cursor++);
  } else {
    if (m_heap.empty()) return false;
    size_t rs = m_recordSize;
    auto greater = [this, rs](size_t a, size_t b) {
      return std::memcmp(m_runs[a]->current(), m_runs[b]->current(), rs) > 0;
    };
    std::pop_heap(m_heap.begin(), m_heap.end(), greater);
    size_t runIndex = m_heap.back();
    Run& run = *m_runs[runIndex];
    m_current.assign(reinterpret_cast<const char*>(run.current()), rs);
    auto has = run.advance(rs, false);
    if (!has) return has.status();
    if (*has) {
      std::push_heap(m_heap.begin(), m_heap.end(), greater);
    } else {
      m_heap.pop_back();
    }
    record = reinterpret_cast<const uint8_t*>(m_current.data());
  }
  key = std::string_view(reinterpret_cast<const char*>(record), m_keyLength);
  recno = readBE32(record + m_keyLength);
  return true;
}

}  // namespace veldiag::dbf::cdx
