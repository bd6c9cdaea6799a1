#include "environment/font_check.h"

#include <system_error>

#include "fileaccess/installation.h"
#include "platform/font_metrics.h"

namespace veldiag::environment {
namespace {

// The prefix's fonts folder as the host names it (Wine's folders in any letter case); empty
// without a prefix.
std::filesystem::path prefixFontsFolder(platform::Host& host) {
  const std::filesystem::path& prefix = host.config().winePrefix;
  std::error_code error;
  if (prefix.empty() || !std::filesystem::is_directory(prefix, error)) return {};
  return host.resolver().resolve(prefix, {"drive_c", "windows", "Fonts"});
}

}  // namespace

FontCheck checkFont(const fileaccess::Installation& installation) {
  platform::FontRequest request;
  request.family = kProductFontFamily;
  request.points = kProductFontPoints;
  request.text.push_back(U'T');  // (assigning U"T" trips a false GCC 12 -Wrestrict at -O2)
  if (std::filesystem::path fonts = prefixFontsFolder(*installation.host); !fonts.empty()) {
    request.extraFolders.push_back(std::move(fonts));
  }
  const platform::FontMeasurement measured = platform::measureText(request);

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
