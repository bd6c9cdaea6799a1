// The record types of the built-in table schema: one table's fields, index tags, the tag whose key
// identifies a row, the kind of folder that must hold it, and its two flags. The member names and
// their order follow the engine's field- and tag-information structures, so a definition reads the
// same as what the engine reports about an open table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace veldiag::schema {

// Location classes: the kind of folder a table must sit in (see LocationOfFolder in diagnosis/).
enum LocationClass : int32_t {
  kNoLocation = 0,
  kBrandFolder = 2,
  kAreaFolder = 3,
  kCourseFolder = 4,
  kOtherFolder = 6,
};

struct FieldDefinition {
  std::string Name;   // lower case
  char Type = 'C';    // C N L M D
  int16_t Width = 0;  // memo fields: 4 or 10
  int16_t Decimals = 0;
  int16_t Nulls = 0;
};

struct TagDefinition {
  std::string Name;        // as listed: upper or mixed case
  std::string Expression;  // key expression in the engine's language
  std::string Filter;      // empty for every built-in tag
  int16_t Unique = 0;      // engine uniqueness code: 0, 15 or 25
  int16_t Descending = 0;  // 10 for a descending tag
};

struct TableDefinition {
  std::vector<FieldDefinition> Fields;  // in file order
  std::vector<TagDefinition> Tags;
  std::string KeyName;     // lower-case name of the tag whose key identifies a row; "" = none
  std::string NameField;   // carried, read by nothing
  std::string ExtraField;  // carried, read by nothing
  std::string Name;        // table name; the data file is Name + ".dbf"; "" = not in the schema
  std::string ShortName;   // carried, read by nothing
  LocationClass Location = kNoLocation;
  bool Deprecated = false;
  bool SkipChecks = false;
};

}  // namespace veldiag::schema
