#include "schema/schema.h"

#include "base/text.h"
#include "schema/builtin_tables.h"

namespace veldiag::schema {
namespace {

std::vector<TableDefinition>& definitionList() {
  static std::vector<TableDefinition> list;
  return list;
}

TableDefinition fromBuiltin(const BuiltinTable& row) {
  TableDefinition def;
  def.Name = row.Name;
  def.Location = row.Location;
  def.Deprecated = row.Deprecated;
  def.SkipChecks = row.SkipChecks;
  def.KeyName = row.KeyName;
  def.NameField = row.NameField;
  def.ExtraField = row.ExtraField;
  def.ShortName = row.ShortName;
  def.Fields.reserve(row.Fields.size());
  for (const BuiltinField& f : row.Fields) {
    def.Fields.push_back(FieldDefinition{f.Name, f.Type, f.Width, 0, 0});
  }
  def.Tags.reserve(row.Tags.size());
  for (const BuiltinTag& t : row.Tags) {
    def.Tags.push_back(TagDefinition{t.Name, t.Expression, "", t.Unique, 0});
  }
  return def;
}

std::string normalizedTypes(std::string_view letters) {
  return replaceAll(replaceAll(letters, "I", "N"), "X", "M");
}

}  // namespace

void InitSchema() {
  std::vector<TableDefinition> list;
  list.reserve(builtinTables().size());
  for (const BuiltinTable& row : builtinTables()) list.push_back(fromBuiltin(row));
  definitionList() = std::move(list);
}

const std::vector<TableDefinition>& TableDefinitions() { return definitionList(); }

TableDefinition GetTableDefinition(std::string_view tableName) {
  if (definitionList().empty()) InitSchema();
  for (const TableDefinition& def : definitionList()) {
    if (equalsIgnoreCase(def.Name, tableName)) return def;
  }
  return TableDefinition{};
}

bool FieldTypesMatch(std::string_view a, std::string_view b) {
  return normalizedTypes(a) == normalizedTypes(b);
}

}  // namespace veldiag::schema
