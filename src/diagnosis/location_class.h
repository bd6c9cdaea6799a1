// The kind of folder a table sits in, told by the marker file the folder holds: a course folder
// holds "course.ini", an area folder "area.ini", a brand folder "brand.ini". The table check that
// finds tables in the wrong place compares this with the class the table's definition asks for.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/env.h"
#include "schema/table_definition.h"

namespace veldiag::diagnosis {

// kCourseFolder (4), kAreaFolder (3), kBrandFolder (2) or kOtherFolder (6, none of these), markers
// tested in that order, so a folder holding both "course.ini" and "brand.ini" is a course folder.
// The markers are looked for through env.
schema::LocationClass LocationOfFolder(platform::Env& env, std::string_view folder);

}  // namespace veldiag::diagnosis
