// The salvage's measures over damaged files: record count, data offset, width, cut records,
// and the step text of each failure.
#include "tablestore/salvage.h"

#include <gtest/gtest.h>

#include <functional>

#include "dbf/dbf_layout.h"
#include "dbf/testing/test_tables.h"
#include "platform/testing/byte_patch.h"
#include "platform/testing/test_folder.h"
#include "tablestore/testing/table_store_fixture.h"

namespace veldiag::tablestore {

using dbf::testing::fieldOf;
using platform::testing::le16At;
using platform::testing::readBytes;
using platform::testing::withLE16;
using platform::testing::withLE32;
using platform::testing::writeBytes;
namespace {

using testing::Row;

// Four fields of three kinds (character, numeric, memo), so the salvage has several descriptor
// widths and type letters to find by name when the table's own descriptors are rejected.
dbf::TableLayout layout(dbf::TableLayout::Format format) {
  dbf::TableLayout l;
  l.format = format;
  l.fields = {fieldOf("STUDENT_ID", 'C', 7), fieldOf("ANSWER", 'C', 1), fieldOf("TIME", 'N', 20),
              fieldOf("NOTE", 'M', 0)};
  return l;
}

// Five rows; the indices given to write() as deleted count into this list, so {0, 1} flags S1 and
// S2.
const std::vector<Row> kRows = {{"S1", "A", "1", "x"},
                                {"S2", "B", "2", ""},
                                {"S3", "C", "3", "y"},
                                {"S4", "D", "4", ""},
                                {"S5", "E", "5", "z"}};

class SalvageTest : public testing::TableStoreTest {
 public:
  // Writes the five-row table and an empty template with the same layout, then keeps the undamaged
  // header length and record length, which every salvage below must measure again from the damaged
  // bytes.
  void write(dbf::TableLayout::Format format, const std::vector<size_t>& deleted = {}) {
    testing::writeTable(host("Databases\\Quenvale\\sesresults.dbf"), layout(format), kRows,
                        deleted);
    testing::writeTable(host("Databases\\Blank\\sesresults.dbf"), layout(format), {});
    std::string b = readBytes(table());
    m_headerLength = le16At(b, dbf::kHeaderLengthOffset);
    m_recordLength = le16At(b, dbf::kRecordLengthOffset);
  }
  std::filesystem::path table() const { return host("Databases\\Quenvale\\sesresults.dbf"); }
  Result<Salvage> run() {
    return salvageTable(session(), "sesresults", win("Databases\\Quenvale"));
  }
  size_t m_headerLength = 0;
  size_t m_recordLength = 0;
};

const auto kFox = dbf::TableLayout::Format::kFoxPro2;
const auto kVisual = dbf::TableLayout::Format::kVisualFoxPro;

// The damage never touches the record area apart from cutting its end, so the expected data offset
// and width are always the undamaged ones.
TEST_F(SalvageTest, MeasuresWhatTheDamagedFileHolds) {
  struct Case {
    const char* name;
    dbf::TableLayout::Format format;
    std::vector<size_t> deleted;
    std::function<std::string(std::string, size_t hl, size_t rl)> damage;
    int32_t records;
    int32_t live;
    bool cut;
    bool ownDescriptors;
  } cases[] = {
      {"header count too high",
       kFox,
       {},
       [](std::string b, size_t, size_t) { return withLE32(b, 4, 1000); },
       5,
       5,
       false,
       true},
      {"header count too low",
       kVisual,
       {},
       [](std::string b, size_t, size_t) { return withLE32(b, 4, 0); },
       5,
       5,
       false,
       true},
      {"deleted records first are counted, the tail is kept",
       kFox,
       {0, 1},
       [](std::string b, size_t, size_t) { return b; },
       5,
       3,
       false,
       true},
      {"no end-of-file byte",
       kFox,
       {},
       [](std::string b, size_t, size_t) { return b.substr(0, b.size() - 1); },
       5,
       5,
       false,
       true},
      {"cut inside the last record",
       kFox,
       {},
       [](std::string b, size_t hl, size_t rl) { return b.substr(0, hl + 4 * rl + 3); },
       4,
       4,
       true,
       true},
      {"cut inside the last record, end-of-file byte after it",
       kFox,
       {},
       [](std::string b, size_t hl, size_t rl) { return b.substr(0, hl + 4 * rl + 3) + "\x1A"; },
       4,
       4,
       true,
       true},
      {"header length garbage",
       kVisual,
       {},
       [](std::string b, size_t, size_t) { return withLE16(b, 8, 7); },
       5,
       5,
       false,
       true},
      {"record length garbage",
       kFox,
       {},
       [](std::string b, size_t, size_t) { return withLE16(b, 10, 60000); },
       5,
       5,
       false,
       true},
      {"a descriptor overwritten: widths by name from the template",
       kVisual,
       {},
       [](std::string b, size_t, size_t) {
         // Bytes 64 to 95 are the second descriptor (32 + 32 × 1), ANSWER. Its 0xFF name and type
         // fail the engine's descriptor checks, so the template layout is used. ANSWER is then
         // found at no descriptor slot and keeps the template's width.
         for (size_t i = 64; i < 96; ++i) b[i] = char(0xFF);
         return b;
       },
       5,
       5,
       false,
       false},
      {"memo width of 4 found by name",
       kVisual,
       {},
       [](std::string b, size_t, size_t) {
         // Offset 43 is the first descriptor's type byte. The letter check rejects '?', so the
         // template layout is used. widthByName takes no width for STUDENT_ID from a descriptor
         // whose type no longer matches, but finds NOTE's width by its name.
         b[32 + 11] = '?';
         return b;
       },
       5,
       5,
       false,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write(c.format, c.deleted);
    // Each damage function gets the undamaged lengths. For example, hl + 4 × rl + 3 leaves four
    // whole records and 3 stray bytes, which is reported as a cut record.
    writeBytes(table(), c.damage(readBytes(table()), m_headerLength, m_recordLength));
    auto s = run();
    ASSERT_TRUE(s.isOk()) << s.status().toString();
    EXPECT_EQ(s->recordCount, c.records);
    EXPECT_EQ(s->liveRecords, c.live);
    EXPECT_EQ(s->cutRecord, c.cut);
    EXPECT_EQ(s->ownDescriptors, c.ownDescriptors);
    // With "header length garbage" the declared 7 matches neither the plain offset nor the offset
    // with the backlink area. The offset then comes from the empty template, which has the same
    // layout.
    EXPECT_EQ(s->dataOffset, m_headerLength);
    EXPECT_EQ(s->recordWidth, m_recordLength);
    // Every case keeps at least one live record, so the short count equals the whole-record count.
    EXPECT_EQ(salvagedRecordCount(session(), "sesresults", win("Databases\\Quenvale")).valueOr(-1),
              c.records);
  }
}

TEST_F(SalvageTest, FailuresCarryTheStepText) {
  struct Case {
    const char* name;
    std::function<void(SalvageTest&)> setUp;
    const char* step;
  } cases[] = {
      {"missing table", [](SalvageTest& t) { std::filesystem::remove(t.table()); }, kStepReadBytes},
      {"missing template",
       [](SalvageTest& t) { std::filesystem::remove(t.host("Databases\\Blank\\sesresults.dbf")); },
       kStepOpenBlank},
      {"template the engine refuses",
       [](SalvageTest& t) {
         // Forty bytes hold the template open step's file check but not the engine's open, so the
         // failure still carries the open-blank text.
         writeBytes(t.host("Databases\\Blank\\sesresults.dbf"), std::string(40, 'x'));
       },
       kStepOpenBlank},
  };
  // Each case starts from freshly written files, so the damage done by one setUp never carries
  // into the next case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write(kFox);
    c.setUp(*this);
    auto s = run();
    ASSERT_FALSE(s.isOk());
    EXPECT_EQ(s.status().message(), c.step);
  }
}

TEST_F(SalvageTest, NoLiveRecordCountsZero) {
  // With every record flagged deleted, liveRecords is 0 and the count reported is 0 even though
  // five whole records remain.
  write(kFox, {0, 1, 2, 3, 4});
  EXPECT_EQ(salvagedRecordCount(session(), "sesresults", win("Databases\\Quenvale")).valueOr(-1),
            0);
  // The file now ends at its data offset, so the record area is empty and nothing is counted.
  writeBytes(table(), readBytes(table()).substr(0, m_headerLength));
  EXPECT_EQ(salvagedRecordCount(session(), "sesresults", win("Databases\\Quenvale")).valueOr(-1),
            0);
}

TEST_F(SalvageTest, TemplateWithRecordsIsMeasuredEmptyAndLeftAlone) {
  write(kFox);
  testing::writeTable(host("Databases\\Blank\\sesresults.dbf"), layout(kFox), kRows);
  std::string templateBytes = readBytes(host("Databases\\Blank\\sesresults.dbf"));
  std::string templateMemo = readBytes(host("Databases\\Blank\\sesresults.fpt"));
  // The salvage must then measure the template. Because the template holds records, it is emptied
  // and packed in "_" copies.
  writeBytes(table(), withLE16(readBytes(table()), 8, 3));  // the template's measure is needed
  auto s = run();
  ASSERT_TRUE(s.isOk());
  EXPECT_EQ(s->dataOffset, m_headerLength);
  EXPECT_EQ(s->recordCount, 5);
  // The measure comes from the packed "_" copy, so the template's own .dbf and .fpt must be byte
  // for byte unchanged.
  EXPECT_EQ(readBytes(host("Databases\\Blank\\sesresults.dbf")), templateBytes);
  EXPECT_EQ(readBytes(host("Databases\\Blank\\sesresults.fpt")), templateMemo);
  // The "_" scratch copies are deleted after measuring whether or not the pack succeeded.
  for (const char* ext : {".dbf", ".cdx", ".fpt"}) {
    EXPECT_FALSE(std::filesystem::exists(host(std::string("Databases\\Blank\\_sesresults") + ext)));
  }
}

}  // namespace
}  // namespace veldiag::tablestore
