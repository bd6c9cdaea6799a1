#include "dbf/cdx/tag_description.h"

#include "base/text.h"
#include "dbf/cdx/cdx_layout.h"
#include "dbf/cdx/tag_header.h"

namespace veldiag::dbf::cdx {

uint8_t optionsOf(const TagDescription& description) {
  uint8_t options = description.keptOptions != 0 ? description.keptOptions
                                                 : optionsForUniqueCode(description.uniqueCode);
  return description.isNullable ? uint8_t(options | kOptionNullable) : options;
}

TagHeader headerOf(const TagDescription& description, uint32_t rootOffset) {
  TagHeader header;
  header.rootOffset = rootOffset;
  header.keyLength = description.keyLength;
  header.options = optionsOf(description);
  header.isDescending = description.isDescending;
  header.keyExpression = description.keyExpression;
  header.forExpression = description.forExpression;
  return header;
}

bool isUniqueDescription(const TagDescription& description) {
  return uniqueCodeForOptions(optionsOf(description)) != 0;
}

std::string storedTagName(std::string_view name) { return toUpper(name.substr(0, kTagNameLength)); }

bool tagNameMatches(std::string_view stored, std::string_view wanted) {
  return !wanted.empty() && equalsIgnoreCase(stored, wanted.substr(0, kTagNameLength));
}

}  // namespace veldiag::dbf::cdx
