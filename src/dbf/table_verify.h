// The whole check of one table as `veldiag table verify` runs it: the header against the file
// size, every memo pointer of every record, and every tag of the production index (its tree,
// keys in order, exactly one key per record its FOR admits (unique tags: one per distinct key),
// and each such record found again by a seek of its key). Reads only; the table is left in
// record order with no current record.
#pragma once

#include <cstdint>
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
};

struct TableVerdict {
  std::vector<std::string> tableFaults;  // header, size and memo pointers
  std::vector<TagVerdict> tags;

  bool isSound() const;
};

TableVerdict verifyTable(Table& table);

}  // namespace veldiag::dbf
