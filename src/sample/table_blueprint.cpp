/*
 * Builds the engine's layout from a schema table definition. It copies each field's name, type,
 * width and decimals in order, picks the file format from the memo widths, and adds one tag layout
 * per definition tag.
 */
#include "sample/table_blueprint.h"

namespace veldiag::sample {

dbf::TagLayout tagLayoutFor(const schema::TagDefinition& tag) {
  dbf::TagLayout layout;
  layout.name = tag.Name;
  layout.expression = tag.Expression;
  layout.filter = tag.Filter;
  layout.uniqueCode = tag.Unique;
  // Any nonzero Descending counts as descending.
  layout.isDescending = tag.Descending != 0;
  return layout;
}

Result<TableBlueprint> tableBlueprintFor(const schema::TableDefinition& definition) {
  if (definition.Fields.empty()) {
    return Status::invalidArgument("table " + definition.Name + " has no fields to lay out");
  }
  TableBlueprint blueprint;
  bool hasVisualMemo = false;
  for (const auto& field : definition.Fields) {
    dbf::FieldInfo& info = blueprint.layout.fields.emplace_back();
    info.name = field.Name;
    info.type = field.Type;
    info.length = field.Width;
    info.decimals = field.Decimals;
    // One memo field 4 wide makes the whole table Visual FoxPro.
    if (dbf::isMemoType(field.Type) && field.Width == 4) hasVisualMemo = true;
  }
  blueprint.layout.format =
      hasVisualMemo ? dbf::TableLayout::Format::kVisualFoxPro : dbf::TableLayout::Format::kFoxPro2;
  for (const auto& tag : definition.Tags) blueprint.layout.tags.push_back(tagLayoutFor(tag));
  return blueprint;
}

}  // namespace veldiag::sample
