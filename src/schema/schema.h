// The built-in table schema: the process-wide list of the product's 37 table definitions and the
// lookups over it. Measuring an open table against its definition (TableMatchesDefinition,
// KeyValue) lives in table_comparison.h, beside the engine it needs.
#pragma once

#include <string_view>
#include <vector>

#include "schema/table_definition.h"

namespace veldiag::schema {

// Rebuilds the process-wide list from the built-in content, replacing any list built before.
void InitSchema();

// The list built by the last InitSchema (empty before the first).
const std::vector<TableDefinition>& TableDefinitions();

// A copy of the first definition whose Name equals tableName without regard to case; the empty
// definition (Name "") when none does. Builds the list first if InitSchema has not run.
TableDefinition GetTableDefinition(std::string_view tableName);

// "I" counts as "N" and "X" as "M"; otherwise the letters must be equal.
bool FieldTypesMatch(std::string_view a, std::string_view b);

}  // namespace veldiag::schema
