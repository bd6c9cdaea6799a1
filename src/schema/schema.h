// The built-in table schema: the product's 37 table definitions, built once and never changed
// after (so any number of runs and threads may read it), and the lookups over it. Measuring an open
// table against its definition (TableMatchesDefinition, KeyValue) lives in table_comparison.h,
// beside the engine it needs.
#pragma once

#include <string_view>
#include <vector>

#include "schema/table_definition.h"

namespace veldiag::schema {

// The definitions in the built-in order, built from the built-in content on first use.
const std::vector<TableDefinition>& TableDefinitions();

// The first definition whose Name equals tableName without regard to case; the empty definition
// (Name "") when none does.
const TableDefinition& FindTableDefinition(std::string_view tableName);
// A copy of FindTableDefinition(tableName).
TableDefinition GetTableDefinition(std::string_view tableName);

// "I" counts as "N" and "X" as "M"; otherwise the letters must be equal.
bool FieldTypesMatch(std::string_view a, std::string_view b);

}  // namespace veldiag::schema
