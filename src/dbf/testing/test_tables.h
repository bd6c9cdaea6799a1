// For the engine's tests, the table store's tests, the benchmarks and the fuzz targets: field
// descriptions and small tables built in code, byte for byte. Temporary folders, whole-file
// reads and writes and the byte patches that damage a file are platform/testing's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dbf/field_info.h"

namespace veldiag::dbf::testing {

// A field as a table's header would declare it; the offset is left to assignFieldOffsets or to
// the engine's create.
FieldInfo fieldOf(const std::string& name, char type, int length, int decimals = 0,
                  uint8_t flags = 0);

// The bytes of a table: header for fields, then the records (each given without its deletion
// flag is prefixed with a blank; give it with the flag by starting the string with ' ' or '*'
// and setting withFlags), then 0x1A when eofMark.
std::string tableBytes(uint8_t version, std::vector<FieldInfo> fields,
                       const std::vector<std::string>& records, bool eofMark = true,
                       bool backlink = false);

// The bytes of a memo file with block size blockSize holding texts (type 1) from the first
// data block on; blocks[i] receives the block number of texts[i].
std::string memoBytes(uint16_t blockSize, const std::vector<std::string>& texts,
                      std::vector<uint32_t>* blocks = nullptr);

// A 10-character right-aligned block number as FoxPro 2.x memo fields store it.
std::string asciiBlock(uint32_t block);

}  // namespace veldiag::dbf::testing
