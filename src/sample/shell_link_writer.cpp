#include "sample/shell_link_writer.h"

namespace veldiag::sample {

std::vector<uint8_t> shellLink(const ShellLinkSpec&) { return {}; }

}  // namespace veldiag::sample
