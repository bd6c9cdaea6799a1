/*
 * Classifies a folder by probing for marker files in a fixed order. The first marker found
 * decides, and a folder with no marker is the other class.
 */
#include "diagnosis/location_class.h"

#include <string>

#include "fileaccess/folder_access.h"
#include "fileaccess/path_routines.h"
#include "schema/table_definition.h"

namespace veldiag::diagnosis {

schema::LocationClass LocationOfFolder(platform::Env& env, std::string_view folder) {
  static constexpr struct {
    const char* marker;
    schema::LocationClass location;
  } kMarkers[] = {
      {"course.ini", schema::kCourseFolder},
      {"area.ini", schema::kAreaFolder},
      {"brand.ini", schema::kBrandFolder},
  };
  // Each marker name is appended straight onto the canonical folder text, and the probes go
  // through env.
  std::string canonical = fileaccess::CanonicalFolder(env, folder);
  for (const auto& m : kMarkers) {
    if (fileaccess::FileExists(env, canonical + m.marker)) return m.location;
  }
  return schema::kOtherFolder;
}

}  // namespace veldiag::diagnosis
