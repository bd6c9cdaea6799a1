// The patched copy's header; see patched_copy.h.
#include "tablestore/patched_copy.h"

#include "base/bytes.h"
#include "dbf/dbf_layout.h"
#include "dbf/table_header.h"

namespace veldiag::tablestore {

std::string patchedHeader(const Salvage& s) {
  if (!s.ownDescriptors) {
    dbf::TableHeader h = s.templateHeader;
    h.fields = s.fields;
    h.recordCount = uint32_t(s.recordCount);
    // The copy has no index of its own.
    h.flags = uint8_t(h.flags & ~dbf::kFlagHasIndex);
    return dbf::encodeTableHeader(h);
  }
  std::string header = s.bytes.substr(0, s.dataOffset);
  auto* p = reinterpret_cast<uint8_t*>(header.data());
  if (!dbf::isKnownVersion(p[dbf::kVersionOffset]))
    p[dbf::kVersionOffset] = s.templateHeader.version;
  writeLE32(p + dbf::kRecordCountOffset, uint32_t(s.recordCount));  // all 32 bits
  writeLE16(p + dbf::kHeaderLengthOffset, uint16_t(s.dataOffset));
  writeLE16(p + dbf::kRecordLengthOffset, uint16_t(s.recordWidth));
  p[dbf::kTableFlagsOffset] = uint8_t(p[dbf::kTableFlagsOffset] & ~dbf::kFlagHasIndex);
  return header;
}

std::string emptyMemoFile() {
  constexpr uint16_t kBlockSize = 64;
  std::string memo(512, '\0');
  auto* p = reinterpret_cast<uint8_t*>(memo.data());
  writeBE32(p, 512 / kBlockSize);  // the first free block follows the header
  writeBE16(p + 6, kBlockSize);
  return memo;
}

}  // namespace veldiag::tablestore
