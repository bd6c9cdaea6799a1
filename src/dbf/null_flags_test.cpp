#include "dbf/null_flags.h"

#include <gtest/gtest.h>

#include <string>

#include "dbf/table_header.h"
#include "dbf/testing/test_tables.h"

namespace veldiag::dbf {
namespace {

using testing::fieldOf;

// (c V(10) NULL, i I NULL, b Q(10) NULL) take bits 0/1, 2, 3/4 of a one-byte _NullFlags.
TEST(NullFlagLayout, BitsInFieldOrderLengthBitBeforeNullBit) {
  std::vector<FieldInfo> fields{fieldOf("C", 'V', 10, 0, 0x02), fieldOf("I", 'I', 4, 0, 0x02),
                                fieldOf("B", 'Q', 10, 0, 0x02),
                                fieldOf("_NULLFLAGS", '0', 1, 0, 0x05)};
  assignFieldOffsets(fields);
  auto layout = NullFlagLayout::of(fields, true);
  ASSERT_TRUE(layout.isUsed());

  std::string record(1 + 10 + 4 + 10 + 1, '\0');
  record[0] = ' ';
  auto* r = reinterpret_cast<const uint8_t*>(record.data());
  // c = "ab" (short: length bit set, length 2 in the last byte), i NULL, b full width.
  record.replace(1, 2, "ab");
  record[10] = 2;
  record[25] = 0b00000101;
  EXPECT_FALSE(layout.isNull(r, 0));
  EXPECT_TRUE(layout.isNull(r, 1));
  EXPECT_FALSE(layout.isNull(r, 2));
  EXPECT_EQ(layout.valueBytes(r, fields, 0), "ab");
  EXPECT_EQ(layout.valueBytes(r, fields, 2).size(), 10u);
  // c NULL and b NULL: bits 1 and 4.
  record[25] = 0b00010010;
  EXPECT_TRUE(layout.isNull(r, 0));
  EXPECT_FALSE(layout.isNull(r, 1));
  EXPECT_TRUE(layout.isNull(r, 2));
}

TEST(NullFlagLayout, FlagsMeanNothingOutsideVisualTablesAndBitsPastTheColumnReadClear) {
  std::vector<FieldInfo> fields{fieldOf("A", 'C', 3, 0, 0x07),
                                fieldOf("_NULLFLAGS", '0', 1, 0, 0x05)};
  assignFieldOffsets(fields);
  EXPECT_FALSE(NullFlagLayout::of(fields, false).isNullable(0));

  std::vector<FieldInfo> many;
  for (int i = 0; i < 9; ++i) many.push_back(fieldOf("F", 'I', 4, 0, 0x02));
  many.push_back(fieldOf("_NULLFLAGS", '0', 1, 0, 0x05));  // one byte for nine bits
  assignFieldOffsets(many);
  auto layout = NullFlagLayout::of(many, true);
  std::string record(1 + 36 + 1, '\xFF');
  auto* r = reinterpret_cast<const uint8_t*>(record.data());
  EXPECT_TRUE(layout.isNull(r, 7));
  EXPECT_FALSE(layout.isNull(r, 8));
}

// A length byte larger than the field cannot be trusted beyond the field itself.
TEST(NullFlagLayout, ShortValueLengthIsCappedAtTheField) {
  std::vector<FieldInfo> fields{fieldOf("V", 'V', 4), fieldOf("_NULLFLAGS", '0', 1, 0, 0x05)};
  assignFieldOffsets(fields);
  auto layout = NullFlagLayout::of(fields, true);
  std::string record = std::string(" abc") + char(200) + char(1);
  auto* r = reinterpret_cast<const uint8_t*>(record.data());
  EXPECT_EQ(layout.valueBytes(r, fields, 0), "abc");
}

}  // namespace
}  // namespace veldiag::dbf
