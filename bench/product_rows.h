// Rows for the benchmarks' tables of the product's shapes: ids drawn from ranges so that keys
// repeat as they do in use. Shared by the benchmarks that build a large table before measuring.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "dbf/table.h"

namespace veldiag::bench {

// How many records a large table gets: VELDIAG_BENCH_RECORDS, else 1,000,000.
inline uint32_t recordCount() {
  const char* n = std::getenv("VELDIAG_BENCH_RECORDS");
  return n ? uint32_t(std::strtoul(n, nullptr, 10)) : 1000000u;
}

// Fills the current append buffer of t with one row.
inline void fillRow(dbf::Table& t, std::mt19937& rng) {
  char b[16];
  for (int i = 1; i <= t.numFields(); ++i) {
    dbf::Field* f = t.field(i);
    switch (f->type()) {
      case 'C':
        std::snprintf(b, sizeof b, "%07u", uint32_t(rng() % 200000));
        (void)f->assignText(std::string(b).substr(0, size_t(f->len())));
        break;
      case 'N':
        (void)f->assignLong(int32_t(rng() % 1000));
        break;
      case 'D':
        std::snprintf(b, sizeof b, "20%02u%02u%02u", uint32_t(rng() % 30), uint32_t(rng() % 12 + 1),
                      uint32_t(rng() % 28 + 1));
        (void)f->assignText(b);
        break;
      case 'L':
        (void)f->assignText(rng() % 2 ? "T" : "F");
        break;
      default:
        break;
    }
  }
}

}  // namespace veldiag::bench
