// Raw salvage of a table file the engine refuses: how many records it still holds and how they
// are laid out, found without trusting the header's count, header length or record length. The
// field layout comes from the file's own descriptors when they can be read, else from the
// product's blank template with each field's width looked up by name in the damaged header; the
// data offset from the file's header when it agrees with its descriptors, else from the size of
// an empty copy of the template. Records are counted whole from the data offset to the end of
// the file; a record cut short at the end is reported, never counted.
// Byte layout: ../shared/formats.md §1 (header, descriptors, records).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "dbf/field_info.h"
#include "dbf/table_header.h"
#include "tablestore/engine_session.h"

namespace veldiag::tablestore {

// The step texts a failed salvage carries as its Status message.
inline constexpr const char* kStepReadBytes = "Can't read table bytes";
inline constexpr const char* kStepOpenBlank = "Can't open blank table";
inline constexpr const char* kStepRecordWidth = "Can't determine record width";
inline constexpr const char* kStepDataOffset = "Can't determine data offset";
inline constexpr const char* kStepRecordCount = "Can't determine record count";
inline constexpr const char* kNoRecordCount = "Could not determine record count";

struct Salvage {
  std::string bytes;            // the damaged file as read
  uint32_t dataOffset = 0;      // where the first record starts
  uint32_t recordWidth = 0;     // bytes per record, the deletion flag included
  int32_t recordCount = 0;      // whole records from dataOffset to the end of the file
  int32_t liveRecords = 0;      // of those, the ones flagged live
  bool cutRecord = false;       // the file ends inside a record (that record is lost)
  bool ownDescriptors = false;  // the layout is the file's own
  bool ownDataOffset = false;   // dataOffset is the file's own header length
  // The layout of the salvaged records (the file's own, or the template's with found widths).
  std::vector<dbf::FieldInfo> fields;
  // The template's header: version, flags, code page and backlink area for a rebuilt header.
  dbf::TableHeader templateHeader;
};

// Salvages folder + "\" + name + ".dbf" against DatabasesPath + "\blank\" + name + ".dbf".
// Fails with a Status whose message is the step text of the failing step.
Result<Salvage> salvageTable(StoreSession& session, std::string_view name, std::string_view folder);

// The record count alone: whole records when at least one is live, else 0. The product's
// SalvageTable.
Result<int32_t> salvagedRecordCount(StoreSession& session, std::string_view name,
                                    std::string_view folder);

}  // namespace veldiag::tablestore
