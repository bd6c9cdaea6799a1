#include "schema/schema.h"

#include "base/text.h"
#include "schema/builtin_tables.h"

namespace veldiag::schema {
namespace {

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
    // Built-in rows carry only a name, type and width, so the last two members stay 0.
    def.Fields.push_back(FieldDefinition{f.Name, f.Type, f.Width, 0, 0});
  }
  def.Tags.reserve(row.Tags.size());
  for (const BuiltinTag& t : row.Tags) {
    def.Tags.push_back(TagDefinition{t.Name, t.Expression, "", t.Unique, 0});
  }
  return def;
}

std::string normalizedTypes(std::string_view letters) {
  // "CIX" becomes "CNM", and other letters pass unchanged.
  return replaceAll(replaceAll(letters, "I", "N"), "X", "M");
}

}  // namespace

const std::vector<TableDefinition>& TableDefinitions() {
  // Built once, by whichever thread asks first (the language makes the others wait).
  static const std::vector<TableDefinition> list = [] {
    std::vector<TableDefinition> built;
    built.reserve(builtinTables().size());
    for (const BuiltinTable& row : builtinTables()) built.push_back(fromBuiltin(row));
    return built;
  }();
  return list;
}

const TableDefinition& FindTableDefinition(std::string_view tableName) {
  // Static so that the returned reference stays valid. It has an empty Name and kNoLocation.
  static const TableDefinition kNone{};
  for (const TableDefinition& def : TableDefinitions()) {
    if (equalsIgnoreCase(def.Name, tableName)) return def;
  }
  return kNone;
}

TableDefinition GetTableDefinition(std::string_view tableName) {
  return FindTableDefinition(tableName);
}

bool FieldTypesMatch(std::string_view a, std::string_view b) {
  return normalizedTypes(a) == normalizedTypes(b);
}

}  // namespace veldiag::schema
