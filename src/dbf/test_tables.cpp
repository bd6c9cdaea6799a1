#include "dbf/test_tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "base/bytes.h"
#include "dbf/dbf_layout.h"
#include "dbf/table.h"
#include "dbf/table_header.h"
#include "dbf/table_verify.h"
#include "platform/file.h"

namespace veldiag::dbf::testing {

TempDir::TempDir() {
  auto made = platform::createUniqueFolder(std::filesystem::temp_directory_path(), "veldiag-dbf-");
  if (!made) std::abort();
  m_path = *made;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(m_path, ec);
}

FieldInfo fieldOf(const std::string& name, char type, int length, int decimals) {
  FieldInfo f;
  f.name = name;
  f.type = type;
  f.length = length;
  f.decimals = decimals;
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

std::string withByte(std::string bytes, size_t offset, uint8_t value) {
  bytes.at(offset) = char(value);
  return bytes;
}

std::string cut(std::string bytes, size_t length) {
  bytes.resize(std::min(bytes.size(), length));
  return bytes;
}

void writeBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
}

std::string readBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string asciiBlock(uint32_t block) {
  std::string s = std::to_string(block);
  return std::string(10 - s.size(), ' ') + s;
}

std::vector<uint32_t> walkOrder(Table& table, bool backward) {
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

void expectSound(Table& table) {
  TableVerdict v = verifyTable(table);
  for (auto& f : v.tableFaults) ADD_FAILURE() << f;
  for (auto& tag : v.tags) {
    for (auto& f : tag.faults) ADD_FAILURE() << tag.name << ": " << f;
  }
}

}  // namespace veldiag::dbf::testing
