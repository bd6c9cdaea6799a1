#include "environment/font_check.h"

#include "fileaccess/installation.h"
#include "platform/env.h"
#include "platform/fonts/font_metrics.h"

namespace veldiag::environment {

FontCheck checkFont(const fileaccess::Installation& installation) {
  platform::FontRequest request;
  request.family = kProductFontFamily;
  request.points = kProductFontPoints;
  request.text.push_back(U'T');  // (assigning U"T" trips a false GCC 12 -Wrestrict at -O2)
  platform::Env& env = *installation.env;
  if (std::filesystem::path fonts = env.fontsFolder(); !fonts.empty()) {
    request.extraFolders.push_back(std::move(fonts));
  }
  const platform::FontMeasurement measured = env.measureText(request);

  FontCheck check;
  check.measured = measured.status.isOk();
  check.widthTwips = measured.widthTwips;
  check.file = measured.file.string();
  check.family = measured.family;
  check.substitute = measured.isSubstitute;
  if (!check.measured) check.error = measured.status.message();
  return check;
}

}  // namespace veldiag::environment
