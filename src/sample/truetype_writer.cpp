#include "sample/truetype_writer.h"

namespace veldiag::sample {

std::vector<uint8_t> trueTypeFont(const TrueTypeFontSpec&) { return {}; }

}  // namespace veldiag::sample
