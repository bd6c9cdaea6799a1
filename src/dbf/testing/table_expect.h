// For the engine's tests only (GoogleTest): walks of a table in tag order and the table verify
// turned into test failures. Header-only, so that the testing library itself needs no GoogleTest
// and the benchmarks and fuzz targets can link it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "dbf/codes.h"
#include "dbf/table.h"
#include "dbf/table_verify.h"

namespace veldiag::dbf::testing {

// Record numbers in the order of the table's selected tag, walked forward or backward (returned
// in forward order either way).
inline std::vector<uint32_t> walkOrder(Table& table, bool backward = false) {
  std::vector<uint32_t> out;
  int rc = backward ? table.bottom() : table.top();
  while (rc == kOk) {
    out.push_back(table.recNo());
    rc = table.skip(backward ? -1 : 1);
  }
  EXPECT_EQ(rc, kEof);
  if (backward) std::reverse(out.begin(), out.end());
  return out;
}

// Runs the table verify and adds a test failure for every fault it finds.
inline void expectSound(Table& table) {
  TableVerdict v = verifyTable(table);
  for (auto& f : v.tableFaults) ADD_FAILURE() << f;
  for (auto& tag : v.tags) {
    for (auto& f : tag.faults) ADD_FAILURE() << tag.name << ": " << f;
  }
}

}  // namespace veldiag::dbf::testing
