// What a tag is: the definition a caller creates a tag from (TagDescription) and what the index
// file says about a tag it holds (TagInfo). Kept apart from the file class so the table engine and
// the schema can pass definitions around without the tree code.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "dbf/cdx/key_encoding.h"
#include "dbf/cdx/tag_header.h"

namespace veldiag::dbf::cdx {

struct TagDescription {
  std::string name;  // stored upper case, cut to 10 characters
  std::string keyExpression;
  std::string forExpression;  // empty = every record
  uint16_t keyLength = 0;     // 1..240, fixed for the tag's life
  KeyType keyType = KeyType::kCharacter;
  int uniqueCode = 0;  // engine code: 0 duplicates allowed, 25 unique, 15 unique + candidate
  bool isDescending = false;
  bool isNullable = false;  // options bit 0x02: each key starts with its NULL marker byte
  // The options byte a tag was found with (TagInfo::options), so that a rebuild writes it back
  // exactly (candidate without UNIQUE, a nullable key's 0x02, ...); 0 = from uniqueCode. The FOR
  // bit always follows forExpression and the compact bits are always set.
  uint8_t keptOptions = 0;
};

struct TagInfo {
  std::string name;  // as stored
  uint32_t headerOffset = 0;
  uint16_t keyLength = 0;
  std::string keyExpression;
  std::string forExpression;
  uint8_t options = 0;  // raw options byte
  int uniqueCode = 0;   // read back from the options: 0x04 -> 15, 0x01 -> 25, else 0
  bool isDescending = false;
  KeyType keyType = KeyType::kCharacter;  // not stored in the file; set by the caller

  bool isUnique() const { return uniqueCode != 0; }
  bool isCandidate() const { return uniqueCode == 15; }
};

// The options byte a tag of this description is written with (without the FOR bit, which the
// header codec sets from the FOR text): the kept byte when there is one, else from uniqueCode.
uint8_t optionsOf(const TagDescription& description);
// Whether such a tag keeps one entry per key value.
bool isUniqueDescription(const TagDescription& description);
// The header a tag of this description gets, its tree rooted at rootOffset.
TagHeader headerOf(const TagDescription& description, uint32_t rootOffset);

// The name as the file stores it: upper case (ASCII), at most 10 characters.
std::string storedTagName(std::string_view name);
// Whether a lookup by `wanted` finds the stored name: case does not matter and a longer name is
// compared on its first 10 characters, as every engine cuts names to that length on creation.
bool tagNameMatches(std::string_view stored, std::string_view wanted);

}  // namespace veldiag::dbf::cdx
