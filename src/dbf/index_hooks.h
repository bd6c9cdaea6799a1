// The seam between a table and its production index. The table calls these as records are
// appended, changed and packed; the compound-index module implements them. Until it is wired
// in, a table has no maintainer and the calls are skipped. Index tags are opaque to the table.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "dbf/codes.h"
#include "dbf/record_view.h"

namespace veldiag::dbf {

class Tag;  // an index tag; defined by the compound-index module

class IndexMaintainer {
 public:
  virtual ~IndexMaintainer() = default;
  // Why the table may not be changed while this index is attached (a tag it cannot keep up);
  // kOk when it may.
  virtual CodeStatus changeRefusal() { return {}; }
  // Called under the table's header lock after record recordNumber was written.
  virtual int recordAppended(const RecordView& record) = 0;
  // Called under the record lock after a changed record was written.
  virtual int recordChanged(const RecordView& before, const RecordView& after) = 0;
  // Rebuilds every tag from the records (after pack, and for reindex).
  virtual int rebuild() = 0;
  virtual Tag* tag(std::string_view name) = 0;
  virtual std::vector<Tag*> allTags() = 0;  // in the index's order
  virtual int close() = 0;
  // The index file, so that the table can mark it open as it marks its own file.
  virtual std::filesystem::path filePath() const = 0;
};

}  // namespace veldiag::dbf
