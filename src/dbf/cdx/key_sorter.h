// Sorts the (key, record number) pairs of one tag for a bulk build, by key bytes and then by
// record number, within a memory budget: while the pairs fit, they are sorted in memory; beyond
// the budget they are sorted in runs written to unlinked temporary files and merged on the way
// out. The runs' files are made through an Env (platform/env.h). The tree writer reads the result
// through SortedKeySource.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/env.h"

namespace veldiag::dbf::cdx {

// A stream of pairs in tree order.
class SortedKeySource {
 public:
  virtual ~SortedKeySource() = default;
  // The next pair, false at the end. The key stays valid until the following call.
  virtual Result<bool> next(std::string_view& key, uint32_t& recno) = 0;
};

struct SortOptions {
  size_t memoryBudget = size_t{256} << 20;  // bytes held by pairs before a run goes to disk
  std::filesystem::path tempDir;            // empty: the Env's scratch folder
  // How many pairs are about to come (0: unknown), so the buffer is made once at its size
  // instead of grown and copied on the way (never beyond the budget).
  uint64_t expectedPairs = 0;
};

class KeySorter : public SortedKeySource {
 public:
  // env makes the runs' files; it must outlive the sorter.
  KeySorter(platform::Env& env, uint32_t keyLength, SortOptions options = {});
  ~KeySorter() override;
  KeySorter(const KeySorter&) = delete;
  KeySorter& operator=(const KeySorter&) = delete;

  uint32_t keyLength() const { return m_keyLength; }
  // InvalidArgument when the key's length is not the tag's; IoError when a run cannot be written.
  Status add(std::string_view key, uint32_t recno);
  // Ends the input. REQUIRES: called once, before next().
  Status finish();
  Result<bool> next(std::string_view& key, uint32_t& recno) override;
  // Back to the first pair, so the sorted pairs can be read once more (runs are read again
  // from their files). REQUIRES: finish() was called.
  Status rewind();

  uint64_t pairCount() const { return m_pairCount; }
  size_t runCount() const { return m_runs.size(); }

 private:
  struct Run;
  Status spill();
  void sortBuffer();
  // Reads the first record of every run and orders the runs for the merge.
  Status startMerge();

  platform::Env& m_env;
  uint32_t m_keyLength;
  size_t m_recordSize;  // key bytes + big-endian record number, so one memcmp orders a pair
  SortOptions m_options;
  std::vector<uint8_t> m_buffer;  // pairs in the first m_used bytes
  size_t m_used = 0;
  size_t m_spillAt = 1;  // pairs held when the buffer goes to a run
  // The i-th pair in sorted order after sortBuffer().
  const uint8_t* sortedRecord(size_t i) const;
  std::vector<uint32_t> m_order;  // sorted record indexes into m_buffer; empty: in order
  size_t m_sortedCount = 0;
  std::vector<std::unique_ptr<Run>> m_runs;
  std::vector<size_t> m_heap;  // run indexes, min-heap on their current record
  size_t m_cursor = 0;
  bool m_isFinished = false;
  uint64_t m_pairCount = 0;
  std::string m_current;
};

}  // namespace veldiag::dbf::cdx
