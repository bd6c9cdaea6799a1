#include "dbf/table_verify.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <utility>

#include "dbf/field_codec.h"
#include "dbf/production_index.h"
#include "dbf/table.h"

namespace veldiag::dbf {

namespace {

// Enough faults to see what is wrong without drowning the reader.
constexpr size_t kMaxFaults = 50;

void addFault(std::vector<std::string>& faults, std::string text) {
  if (faults.size() < kMaxFaults) {
    faults.push_back(std::move(text));
  } else if (faults.size() == kMaxFaults) {
    faults.push_back("more faults not listed");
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

using Entry = std::pair<std::string, uint32_t>;

// admitted: every (key, record) the records say the tag must hold, sorted.
void verifyTag(Tag& tag, const std::vector<Entry>& admitted, uint32_t recordCount,
               TagVerdict& verdict) {
  cdx::CdxFile& file = tag.owner().file();
  size_t tagIndex = *file.findTag(tag.name());
  std::vector<Entry> expected = admitted;
  if (tag.info().isUnique()) {
    // One entry per distinct key.
    expected.erase(std::unique(expected.begin(), expected.end(),
                               [](const Entry& a, const Entry& b) { return a.first == b.first; }),
                   expected.end());
  }

  for (auto& f : file.verifyTag(tagIndex, {std::nullopt, recordCount})) {
    addFault(verdict.faults, f);
  }
  if (!verdict.faults.empty()) return;  // walking a broken tree tells nothing more

  // What the tag holds, in stored order.
  std::vector<Entry> held;
  cdx::TagCursor cursor(file, tagIndex);
  Status st = tag.info().isDescending ? cursor.bottom() : cursor.top();
  while (st && cursor.isOnEntry()) {
    held.emplace_back(std::string(cursor.key()), cursor.recordNumber());
    st = tag.info().isDescending ? cursor.prev() : cursor.next();
  }
  if (!st) {
    addFault(verdict.faults, "walk: " + st.message());
    return;
  }
  verdict.keyCount = held.size();
  for (size_t i = 1; i < held.size(); ++i) {
    if (held[i] < held[i - 1]) {
      addFault(verdict.faults, fmt::format("key \"{}\" of record {} is out of order",
                                           shown(held[i].first), held[i].second));
    }
  }
  if (tag.info().isUnique()) {
    // Any record holding the key may stand for it.
    std::map<std::string, std::vector<uint32_t>> byKey;
    for (auto& [key, recno] : admitted) byKey[key].push_back(recno);
    std::map<std::string, int> seen;
    for (auto& [key, recno] : held) {
      auto it = byKey.find(key);
      if (it == byKey.end() ||
          std::find(it->second.begin(), it->second.end(), recno) == it->second.end()) {
        addFault(verdict.faults,
                 fmt::format("key \"{}\" points at record {}, which does not hold it", shown(key),
                             recno));
      }
      if (++seen[key] == 2)
        addFault(verdict.faults, fmt::format("key \"{}\" appears twice", shown(key)));
    }
    for (auto& [key, recnos] : byKey) {
      if (!seen.count(key)) {
        addFault(verdict.faults, fmt::format("key \"{}\" of record {} is missing", shown(key),
                                             recnos.empty() ? 0 : recnos.front()));
      }
    }
  } else {
    std::vector<Entry> heldSorted = held;
    std::sort(heldSorted.begin(), heldSorted.end());
    std::vector<Entry> missing, extra;
    std::set_difference(expected.begin(), expected.end(), heldSorted.begin(), heldSorted.end(),
                        std::back_inserter(missing));
    std::set_difference(heldSorted.begin(), heldSorted.end(), expected.begin(), expected.end(),
                        std::back_inserter(extra));
    for (auto& [key, recno] : missing) {
      addFault(verdict.faults, fmt::format("record {}: key \"{}\" is missing", recno, shown(key)));
    }
    for (auto& [key, recno] : extra) {
      addFault(verdict.faults, fmt::format("key \"{}\" for record {} does not match the record",
                                           shown(key), recno));
    }
  }
  if (!verdict.faults.empty()) return;
  // Every record's key is found again by a seek.
  for (auto& [key, recno] : expected) {
    auto found = cursor.seek(key);
    if (!found || *found != cdx::SeekResult::kFound) {
      addFault(verdict.faults,
               fmt::format("record {}: a seek of its key \"{}\" fails", recno, shown(key)));
    }
  }
}

}  // namespace

bool TableVerdict::isSound() const {
  if (!tableFaults.empty()) return false;
  return std::all_of(tags.begin(), tags.end(),
                     [](const TagVerdict& t) { return t.faults.empty(); });
}

TableVerdict verifyTable(Table& table) {
  TableVerdict verdict;
  (void)table.tagSelect(nullptr);
  HeaderInfo info = table.header();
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
  std::vector<Tag*> tags = table.tags();
  std::vector<std::vector<Entry>> admitted(tags.size());
  for (uint32_t r = 1; r <= count; ++r) {
    if (table.go(r) != kOk) {
      addFault(verdict.tableFaults, fmt::format("record {}: {}", r, table.lastStatus().reason));
      continue;
    }
    RecordView view = table.recordView();
    for (size_t i = 0; i < tags.size(); ++i) {
      if (tags[i]->admits(view)) admitted[i].emplace_back(tags[i]->keyOf(view), r);
    }
    for (int i = 1; i <= table.numFields(); ++i) {
      Field* f = table.field(i);
      if (!isMemoType(f->type())) continue;
      std::string text;
      if (f->memoRead(&text) != kOk) {
        addFault(verdict.tableFaults, table.lastStatus().reason);  // names record and field
      }
    }
  }
  for (size_t i = 0; i < tags.size(); ++i) {
    TagVerdict t;
    t.name = tags[i]->name();
    t.notUnderstood = tags[i]->whyNotUnderstood();
    if (!t.notUnderstood.empty()) {
      verdict.tags.push_back(std::move(t));
      continue;
    }
    std::sort(admitted[i].begin(), admitted[i].end());
    verifyTag(*tags[i], admitted[i], count, t);
    admitted[i] = {};
    verdict.tags.push_back(std::move(t));
  }
  (void)table.tagSelect(nullptr);
  return verdict;
}

}  // namespace veldiag::dbf
