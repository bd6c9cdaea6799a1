#include "dbf/cdx/tag_description.h"

#include "base/text.h"
#include "dbf/cdx/cdx_layout.h"

namespace veldiag::dbf::cdx {

std::string storedTagName(std::string_view name) { return toUpper(name.substr(0, kTagNameLength)); }

bool tagNameMatches(std::string_view stored, std::string_view wanted) {
  return !wanted.empty() && equalsIgnoreCase(stored, wanted.substr(0, kTagNameLength));
}

}  // namespace veldiag::dbf::cdx
