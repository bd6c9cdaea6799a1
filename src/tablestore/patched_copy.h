// The header of the patched copy a rebuild reads the salvaged records from: the damaged file's
// own header with the measured record count, data offset and record width written in, or, when
// its field descriptors could not be read, a header built from the template's descriptors with
// the widths the salvage found by name. Either way the engine opens the copy, so every whole
// record the salvage counted reaches the rebuilt table. Layout: ../shared/formats.md §1.
#pragma once

#include <string>

#include "tablestore/salvage.h"

namespace veldiag::tablestore {

// The header bytes; the records follow them as salvage.bytes holds them from dataOffset.
std::string patchedHeader(const Salvage& salvage);

// An empty memo file (64-byte blocks) for a copy whose memo file is missing: its memo fields
// then read as empty instead of keeping the whole table from opening.
std::string emptyMemoFile();

}  // namespace veldiag::tablestore
