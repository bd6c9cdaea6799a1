// The schema's content as written in the source: one row per table, in the product's order.
// TableDefinitions() (schema.h) turns these rows into TableDefinition records.
#pragma once

#include <string>
#include <vector>

#include "schema/table_definition.h"

namespace veldiag::schema {

struct BuiltinField {
  const char* Name;
  char Type;
  int16_t Width;
};

struct BuiltinTag {
  const char* Name;
  const char* Expression;
  int16_t Unique;
};

struct BuiltinTable {
  const char* Name;
  LocationClass Location;
  bool Deprecated = false;
  bool SkipChecks = false;
  const char* KeyName = "";
  const char* NameField = "";
  const char* ExtraField = "";
  const char* ShortName = "";
  std::vector<BuiltinField> Fields;
  std::vector<BuiltinTag> Tags;
};

const std::vector<BuiltinTable>& builtinTables();

}  // namespace veldiag::schema
