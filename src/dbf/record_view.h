// A record seen through its field layout: what the expression evaluator and the index builder
// work on, with or without an open table. Does not own the bytes.
#pragma once

#include <cstdint>
#include <vector>

#include "dbf/field_info.h"

namespace veldiag::dbf {

struct RecordView {
  const std::vector<FieldInfo>* fields = nullptr;
  const uint8_t* record = nullptr;  // the whole record, deletion flag first
  uint32_t recordNumber = 0;        // 1-based; 0 = none (a blank record)
  bool isDeleted = false;
};

}  // namespace veldiag::dbf
