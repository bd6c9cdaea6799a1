#include "environment/font_check.h"

#include "fileaccess/installation.h"

namespace veldiag::environment {

FontCheck checkFont(const fileaccess::Installation&) {
  FontCheck check;
  check.error = "font measuring is not built yet";
  return check;
}

}  // namespace veldiag::environment
