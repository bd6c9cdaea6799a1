/*
 * Compares an open table's fields and tags with a schema definition, and computes the key text of
 * the table's current record from the definition's key tag. TableMatchesDefinition walks the
 * table's fields by position and looks each one up in the definition by trimmed, lower-cased name.
 * It then checks that every listed tag exists. KeyEvaluator parses the key tag's expression once,
 * and each value() call evaluates it against whatever record is current. KeyValue builds a fresh
 * evaluator on every call.
 */
#include "schema/table_comparison.h"

#include "base/text.h"
#include "schema/schema.h"

namespace veldiag::schema {

std::optional<bool> TableMatchesDefinition(dbf::Table& table, const TableDefinition& definition,
                                           bool strict) {
  if (definition.Name.empty() || definition.Deprecated) return std::nullopt;
  // The count check lets the loop search only from table to definition: a missing or extra field
  // already fails here.
  if (table.numFields() != int(definition.Fields.size())) return false;
  // Field positions run from 1 through numFields().
  for (int j = 1; j <= table.numFields(); ++j) {
    const dbf::Field* field = table.field(j);
    if (field == nullptr) return false;
    std::string tableName = toLower(trimBlanks(field->name()));
    const FieldDefinition* match = nullptr;
    for (const FieldDefinition& f : definition.Fields) {
      if (toLower(trimBlanks(f.Name)) == tableName) {
        match = &f;
        break;
      }
    }
    if (match == nullptr) return false;
    if (!FieldTypesMatch(std::string(1, field->type()), std::string(1, match->Type))) return false;
    if (strict && field->len() != match->Width) return false;
  }
  for (const TagDefinition& tag : definition.Tags) {
    if (tag.Name.empty() || table.tag(tag.Name) == nullptr) return false;
  }
  return true;
}

KeyEvaluator::KeyEvaluator(const TableDefinition& definition, const dbf::Table& table)
    : m_hasKeyName(!definition.KeyName.empty()) {
  if (!m_hasKeyName) return;
  for (const TagDefinition& tag : definition.Tags) {
    // Only the tag name is lower-cased, so KeyName must already be stored in lower case to match.
    if (toLower(tag.Name) != definition.KeyName) continue;
    Result<dbf::Expression> parsed = dbf::Expression::parse(table, tag.Expression);
    if (parsed.isOk()) {
      m_expressions.emplace_back(std::move(parsed).value());
    } else {
      // An unparsable expression keeps an empty slot; value() skips it and computable() does not
      // count it.
      m_expressions.emplace_back(std::nullopt);
    }
  }
}

std::string KeyEvaluator::value(const dbf::Table& table, std::string_view defaultText) const {
  if (!m_hasKeyName) return std::string(defaultText);
  std::string result;
  for (const std::optional<dbf::Expression>& expression : m_expressions) {
    // Each later parsed tag overwrites the result, so the last one wins.
    if (expression) result = expression->str(table);
  }
  // With no usable tag this is "", not defaultText.
  return result;
}

bool KeyEvaluator::computable() const {
  if (!m_hasKeyName) return true;
  for (const std::optional<dbf::Expression>& expression : m_expressions) {
    if (expression) return true;
  }
  return false;
}

std::string KeyValue(const TableDefinition& definition, dbf::Table& table,
                     std::string_view defaultText) {
  return KeyEvaluator(definition, table).value(table, defaultText);
}

}  // namespace veldiag::schema
