// Writes the production index (.cdx beside the .dbf) of a finished sample table with the tags of
// its blueprint, keys taken from every record in one pass, each tag bulk-built from sorted keys.
// It stands in for the engine's own index creation until tables can be created with their tags:
// the table must be complete and closed, and nothing else may have it open. The header's
// "has a production index" flag is set so that every engine opens the index with the table.
#pragma once

#include <filesystem>
#include <vector>

#include "base/result.h"
#include "base/status.h"
#include "dbf/cdx/key_encoding.h"
#include "dbf/field_info.h"
#include "schema/table_definition.h"

namespace veldiag::sample {

// Replaces any index file of the table. kInvalidArgument when a tag's expression does not parse
// against the table's fields; kIoError and the like from the files.
Status writeProductionIndex(const std::filesystem::path& tablePath,
                            const std::vector<schema::TagDefinition>& tags);

// The key type of a tag's expression over these fields: the index does not store it, so a reader
// of the index (a verify, say) must be told. kInvalidArgument when the expression does not parse.
Result<dbf::cdx::KeyType> tagKeyType(const std::vector<dbf::FieldInfo>& fields,
                                     std::string_view expression);

// The .cdx path of a table: same folder and name, extension ".cdx".
std::filesystem::path indexPathFor(const std::filesystem::path& tablePath);

}  // namespace veldiag::sample
