// The whole check of one table as `veldiag table verify` runs it: the header against the file
// size, every memo pointer of every record, and every tag of the production index (its tree,
// keys in order, exactly one key per record its FOR admits (unique tags: one per distinct key),
// and each key found again by a seek). Reads only; the table is left in record order with no
// current record.
//
// Memory stays bounded: each tag's (key, record) pairs go through a KeySorter (sorted runs on
// temporary files beyond the budget) and are compared with the tag's own walk as two sorted
// streams.
//
// In shared mode the index lock other writers honour is held for the whole check of the index,
// and the record count is read while the table's header lock is held as well, so an appending
// program is seen at one consistent point. When a lock cannot be had within the timeout, the
// check goes on and says that the table is being written and the result may be stale.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace veldiag::dbf {

class Table;

struct TagVerdict {
  std::string name;
  uint64_t keyCount = 0;
  std::vector<std::string> faults;
  // Why this engine cannot evaluate the tag (then it is not checked); empty when it can. Not a
  // fault: the tag is what another engine wrote, beyond what we read.
  std::string notUnderstood;
  // States other engines leave behind that are not faults (a unique key whose holder changed
  // its key, with no other record standing for it: a reindex restores it).
  std::vector<std::string> notes;
};

struct TableVerdict {
  std::vector<std::string> tableFaults;  // header, size and memo pointers
  std::vector<std::string> notes;        // e.g. the table was being written during the check
  std::vector<TagVerdict> tags;

  bool isSound() const;
};

struct VerifyOptions {
  // Shared by the tags' sorters. Smaller than the reindex's: the pairs are only compared, and
  // sorted runs that stay near the caches merge faster than one large sort (dbf_verify_bench).
  size_t memoryBudget = size_t{64} << 20;
  std::filesystem::path tempDir;  // for sorted runs; empty: $TMPDIR, else /tmp
  std::chrono::milliseconds lockTimeout{10000};
};

TableVerdict verifyTable(Table& table, const VerifyOptions& options = {});

}  // namespace veldiag::dbf
