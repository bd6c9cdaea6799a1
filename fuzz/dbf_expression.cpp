// Fuzz target: arbitrary text parsed as a key expression against a fixed layout, then
// evaluated on a blank and on a filled record. A parse error is a result; nothing may crash.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "dbf/expression.h"
#include "dbf/field_codec.h"
#include "dbf/table_header.h"
#include "dbf/testing/test_tables.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace veldiag::dbf;
  static const std::vector<FieldInfo> fields = [] {
    using testing::fieldOf;
    std::vector<FieldInfo> f = {fieldOf("NAME", 'C', 10),
                                fieldOf("QTY", 'N', 5),
                                fieldOf("PRICE", 'N', 8, 2),
                                fieldOf("OK", 'L', 1),
                                fieldOf("BORN", 'D', 8),
                                fieldOf("CNT", 'I', 4),
                                fieldOf("STAMP", 'T', 8),
                                fieldOf("NID", 'I', 4, 0, 0x02),  // nullable: bit 0 of _NULLFLAGS
                                fieldOf("_NULLFLAGS", '0', 1, 0, 0x05)};
    assignFieldOffsets(f);
    return f;
  }();
  std::string_view text(reinterpret_cast<const char*>(data), size);
  // Read as a Visual FoxPro layout, so that NID may be NULL.
  auto e = Expression::parse(fields, text, true);
  if (!e.isOk()) return 0;
  std::vector<uint8_t> record(1 + 10 + 5 + 8 + 1 + 8 + 4 + 8 + 4 + 1, ' ');
  for (const auto& f : fields) blankField(f, record.data());
  RecordView blank{&fields, record.data(), 0, false};
  (void)e->str(blank);
  storeText(fields[0], record.data(), "SMITH");
  storeText(fields[1], record.data(), "-12");
  storeText(fields[2], record.data(), "3.5");
  storeText(fields[3], record.data(), "T");
  storeText(fields[4], record.data(), "20240131");
  storeText(fields[5], record.data(), "40000");
  const uint8_t stamp[8] = {0xB5, 0x8A, 0x25, 0x00, 0x88, 0xD3, 0xCE, 0x02};
  std::copy(stamp, stamp + 8, record.data() + fields[6].offset);
  storeText(fields[7], record.data(), "7");
  RecordView filled{&fields, record.data(), 42, true};
  std::string s = e->str(filled);
  if (int(s.size()) != e->len()) __builtin_trap();  // str() always has the fixed length
  record[size_t(fields[8].offset)] = 0x01;          // NID is NULL
  s = e->str(filled);
  if (int(s.size()) != e->len()) __builtin_trap();
  return 0;
}
