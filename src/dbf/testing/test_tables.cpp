#include "dbf/testing/test_tables.h"

#include "base/bytes.h"
#include "dbf/dbf_layout.h"
#include "dbf/table_header.h"

namespace veldiag::dbf::testing {

FieldInfo fieldOf(const std::string& name, char type, int length, int decimals, uint8_t flags) {
  FieldInfo f;
  f.name = name;
  f.type = type;
  f.length = length;
  f.decimals = decimals;
  f.flags = flags;
  return f;
}

std::string tableBytes(uint8_t version, std::vector<FieldInfo> fields,
                       const std::vector<std::string>& records, bool eofMark, bool backlink) {
  TableHeader h;
  h.version = version;
  h.year = 2024;
  h.month = 1;
  h.day = 31;
  h.codePage = 0x03;
  h.recordCount = uint32_t(records.size());
  h.fields = std::move(fields);
  if (backlink) h.backlink.assign(kBacklinkSize, '\0');
  std::string out = encodeTableHeader(h);
  int recordLength = assignFieldOffsets(h.fields);
  for (const auto& r : records) {
    std::string rec = r;
    if (rec.empty() || (rec[0] != ' ' && rec[0] != '*') || int(rec.size()) < recordLength) {
      rec = " " + rec;
    }
    rec.resize(size_t(recordLength), ' ');
    out += rec;
  }
  if (eofMark) out += char(kEndOfFile);
  return out;
}

std::string memoBytes(uint16_t blockSize, const std::vector<std::string>& texts,
                      std::vector<uint32_t>* blocks) {
  uint32_t first = (512 + blockSize - 1) / blockSize;
  std::string out(size_t(first) * blockSize, '\0');
  uint32_t next = first;
  for (const auto& t : texts) {
    if (blocks) blocks->push_back(next);
    std::string b(8, '\0');
    writeBE32(reinterpret_cast<uint8_t*>(b.data()), 1);
    writeBE32(reinterpret_cast<uint8_t*>(b.data()) + 4, uint32_t(t.size()));
    b += t;
    size_t n = (b.size() + blockSize - 1) / blockSize;
    b.resize(n * blockSize, '\0');
    out += b;
    next += uint32_t(n);
  }
  writeBE32(reinterpret_cast<uint8_t*>(out.data()), next);
  writeBE16(reinterpret_cast<uint8_t*>(out.data()) + 6, blockSize);
  return out;
}

std::string asciiBlock(uint32_t block) {
  std::string s = std::to_string(block);
  return std::string(10 - s.size(), ' ') + s;
}

}  // namespace veldiag::dbf::testing
