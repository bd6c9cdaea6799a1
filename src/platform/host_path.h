// Host paths made from UTF-8 text and their text back. Everything inside the program is UTF-8;
// a path built with the path's own narrow constructor is read as Latin-1 by the Windows build's
// library, so a name with a letter such as "é" in it would name another file there. Product code
// goes through these two whenever text becomes a host path or a host path becomes text.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace veldiag::platform {

// A host path from UTF-8 text, and its text back; never the path's own narrow constructor
// (which on Windows reads the bytes as Latin-1). Neither throws: on Windows, bytes that are not
// UTF-8 become U+FFFD.
std::filesystem::path hostPathOf(std::string_view utf8);
std::string hostPathText(const std::filesystem::path& path);

}  // namespace veldiag::platform
