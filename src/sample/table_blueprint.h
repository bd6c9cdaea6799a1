// How a table of the built-in schema is laid out on disk when the sample installation (or a
// blank template) creates it: the engine's table layout made from the definition's fields, with
// the index tags its production index is to carry. This is the one place that turns a schema
// definition into what the engine is asked to create, so the index tags reach every new table
// from here.
//
// The file format follows the memo widths the definition gives: memo fields 4 wide are the
// Visual FoxPro form (version 0x30, binary block numbers), memo fields 10 wide the FoxPro 2.x
// form (version 0xF5). A table with both widths (mathanswers) is made Visual FoxPro and keeps
// each memo field at its listed width: the engine stores a 10-wide memo field of a VFP table as
// ten ASCII digits, so the widths read back exactly as the schema lists them. A table without
// memo fields is FoxPro 2.x without memo (version 0x03).
#pragma once

#include <vector>

#include "base/result.h"
#include "dbf/engine.h"
#include "schema/table_definition.h"

namespace veldiag::sample {

struct TableBlueprint {
  dbf::TableLayout layout;  // layout.tags: every tag of the definition, in its order
};

// kInvalidArgument for a definition without fields (the obsolete tables carry none).
Result<TableBlueprint> tableBlueprintFor(const schema::TableDefinition& definition);

// The engine's form of a tag of the schema.
dbf::TagLayout tagLayoutFor(const schema::TagDefinition& tag);

}  // namespace veldiag::sample
