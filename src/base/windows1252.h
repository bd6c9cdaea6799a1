// Text for files that are opened on Windows in its Western code page (Windows-1252): the host keeps
// names and texts in UTF-8, the package's report and CSV files hold one byte per character. The
// mapping is the code page's own table: ASCII and U+00A0..U+00FF are themselves, 0x80..0x9F carry
// the typographic characters of the table in windows1252.cpp.
#pragma once

#include <string>
#include <string_view>

namespace veldiag {

// Each character of utf8 as its Windows-1252 byte. A character the code page lacks becomes "?",
// one per character; so does each byte of a malformed UTF-8 sequence (bytes that are not UTF-8,
// overlong forms, surrogates, values past U+10FFFF).
std::string utf8ToWindows1252(std::string_view utf8);

// The character a Windows-1252 byte stands for, as UTF-8; the five bytes the table leaves
// unassigned (0x81, 0x8D, 0x8F, 0x90, 0x9D) stand for the C1 controls of the same value, as
// Windows' conversion gives them.
std::string windows1252ToUtf8(std::string_view bytes);

}  // namespace veldiag
