// Measuring an open table against its built-in definition: the structure comparison behind the
// up-to-date check, and the row key behind the blank-row check. Both reach the table only
// through the engine's public operations (field count, fields by position, tags by name,
// key expressions).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dbf/expression.h"
#include "dbf/table.h"
#include "schema/table_definition.h"

namespace veldiag::schema {

// true when the table has exactly the definition's fields (by name, in any order, with matching
// type letters, and with matching widths when strict) and every tag the definition lists (extra
// tags allowed); false on the first mismatch; no verdict (nullopt) for an empty or obsolete
// definition.
std::optional<bool> TableMatchesDefinition(dbf::Table& table, const TableDefinition& definition,
                                           bool strict);

// The text of the row key of the table's current record: the value of the key expression of the
// tag named KeyName, fixed length, blanks kept. defaultText when the definition has no KeyName;
// "" when no tag carries the key name or its expression does not parse against the table.
// Parses the expression on every call; KeyEvaluator parses it once per table.
std::string KeyValue(const TableDefinition& definition, dbf::Table& table,
                     std::string_view defaultText);

// KeyValue for every row of one table with the key expression parsed once. REQUIRES: the table
// outlives the evaluator and keeps its field layout.
class KeyEvaluator {
 public:
  KeyEvaluator(const TableDefinition& definition, const dbf::Table& table);
  std::string value(const dbf::Table& table, std::string_view defaultText) const;
  // False when the definition names a key that no tag of it carries or whose expression does
  // not parse against the table: value() then gives "" for every row, whatever the row holds.
  bool computable() const;

 private:
  bool m_hasKeyName = false;
  // Each tag carrying the key name, in order; the last one that parsed gives the value.
  std::vector<std::optional<dbf::Expression>> m_expressions;
};

}  // namespace veldiag::schema
