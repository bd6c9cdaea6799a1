// The Windows build's text measurement (font_metrics.h) through GDI: GDI's font mapper picks the
// font (substituting for a family that is not installed, as every GDI program sees it), and the
// widths are the font's design advances, read from its own tables, so the numbers are those the
// Linux build's FreeType measurement gives for the same file.
//
// The extra folders' files that Windows has not installed (not named under the Fonts key of the
// registry) are added to this process alone (AddFontResourceExW, FR_PRIVATE) for the call and
// removed after it. Calls take turns: the private fonts of one must not be removed under another.
// The file the mapper chose is asked of GDI through the two calls DirectWrite's GDI interop
// stands on (GetFontRealizationInfo, GetFontFileInfo; exported by gdi32 since Windows 7 but not
// declared in the SDK's headers); where they are missing the file is left empty.
#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/fonts/font_metrics.h"
#include "platform/win32/win32_text.h"

namespace veldiag::platform {
namespace {

using win32::pathText;
using win32::utf8Of;
using win32::wideOf;

std::string codePoint(char32_t c) {
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", unsigned(c));
  return text;
}

std::wstring lowerCase(std::wstring text) {
  if (!text.empty()) CharLowerBuffW(text.data(), DWORD(text.size()));
  return text;
}

bool equalIgnoringCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

// ---- The fonts Windows has installed --------------------------------------------------------

std::filesystem::path windowsFontsFolder() {
  wchar_t folder[MAX_PATH];
  const UINT length = GetWindowsDirectoryW(folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return {};
  return std::filesystem::path(std::wstring(folder, length)) / L"Fonts";
}

// The files named under one Fonts key, lower case, as full paths (a bare name is in the Windows
// font folder).
void addRegisteredFiles(HKEY root, const std::filesystem::path& fontsFolder,
                        std::set<std::wstring>& files) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Fonts", 0,
                    KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
    return;
  }
  for (DWORD index = 0;; ++index) {
    wchar_t name[16384];
    DWORD nameLength = DWORD(std::size(name));
    wchar_t data[MAX_PATH * 4];
    DWORD dataBytes = sizeof data - sizeof(wchar_t);
    DWORD type = 0;
    const LONG result = RegEnumValueW(key, index, name, &nameLength, nullptr, &type,
                                      reinterpret_cast<BYTE*>(data), &dataBytes);
    if (result == ERROR_NO_MORE_ITEMS) break;
    if (result != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) continue;
    std::wstring file(data, dataBytes / sizeof(wchar_t));
    while (!file.empty() && file.back() == L'\0') file.pop_back();
    if (file.empty()) continue;
    std::filesystem::path path(file);
    if (!path.has_root_path()) path = fontsFolder / path;
    files.insert(lowerCase(path.lexically_normal().native()));
  }
  RegCloseKey(key);
}

std::set<std::wstring> installedFontFiles() {
  std::set<std::wstring> files;
  const std::filesystem::path fontsFolder = windowsFontsFolder();
  addRegisteredFiles(HKEY_LOCAL_MACHINE, fontsFolder, files);
  // Fonts a user installed for themselves alone (Windows 10 1809 and later).
  addRegisteredFiles(HKEY_CURRENT_USER, fontsFolder, files);
  return files;
}

// The regular files of folder (not its subfolders), by name, so that equal matches fall the same
// way on every run.
std::vector<std::filesystem::path> fontFilesIn(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> files;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((folder / L"*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return files;
  do {
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) != 0) continue;
    files.push_back(folder / found.cFileName);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  std::sort(files.begin(), files.end());
  return files;
}

// The extra folders' fonts that Windows does not have, added for this process alone while this
// value lives.
class PrivateFonts {
 public:
  explicit PrivateFonts(const std::vector<std::filesystem::path>& folders) {
    if (folders.empty()) return;
    const std::set<std::wstring> installed = installedFontFiles();
    for (const auto& folder : folders) {
      for (const auto& file : fontFilesIn(folder)) {
        if (installed.count(lowerCase(file.lexically_normal().native())) != 0) continue;
        // A file that is no font adds nothing, which is all we want.
        if (AddFontResourceExW(file.c_str(), FR_PRIVATE, nullptr) > 0) m_added.push_back(file);
      }
    }
  }
  ~PrivateFonts() {
    for (const auto& file : m_added) RemoveFontResourceExW(file.c_str(), FR_PRIVATE, nullptr);
  }
  PrivateFonts(const PrivateFonts&) = delete;
  PrivateFonts& operator=(const PrivateFonts&) = delete;

 private:
  std::vector<std::filesystem::path> m_added;
};

// ---- GDI objects ------------------------------------------------------------------------------

class ScreenDc {
 public:
  ScreenDc() : m_dc(CreateCompatibleDC(nullptr)) {}
  ~ScreenDc() {
    if (m_dc != nullptr) DeleteDC(m_dc);
  }
  ScreenDc(const ScreenDc&) = delete;
  ScreenDc& operator=(const ScreenDc&) = delete;
  HDC get() const { return m_dc; }

 private:
  HDC m_dc;
};

class SelectedFont {
 public:
  SelectedFont(HDC dc, const LOGFONTW& logFont) : m_dc(dc), m_font(CreateFontIndirectW(&logFont)) {
    if (m_font != nullptr) m_previous = SelectObject(dc, m_font);
  }
  ~SelectedFont() {
    if (m_previous != nullptr) SelectObject(m_dc, m_previous);
    if (m_font != nullptr) DeleteObject(m_font);
  }
  SelectedFont(const SelectedFont&) = delete;
  SelectedFont& operator=(const SelectedFont&) = delete;
  bool ok() const { return m_font != nullptr && m_previous != nullptr; }

 private:
  HDC m_dc;
  HFONT m_font;
  HGDIOBJ m_previous = nullptr;
};

// ---- The chosen font's file -------------------------------------------------------------------

struct FontRealizationInfo {
  DWORD size;
  DWORD flags;
  DWORD cacheNumber;
  DWORD instanceId;
  DWORD unknown;
  WORD faceIndex;
  WORD simulations;
};
struct FontFileInfo {
  FILETIME writeTime;
  LARGE_INTEGER size;
  WCHAR path[1];
};
using GetFontRealizationInfoFn = BOOL(WINAPI*)(HDC, FontRealizationInfo*);
using GetFontFileInfoFn = BOOL(WINAPI*)(DWORD, DWORD, FontFileInfo*, SIZE_T, SIZE_T*);

template <typename Function>
Function gdiFunction(const char* name) {
  HMODULE gdi = GetModuleHandleW(L"gdi32.dll");
  if (gdi == nullptr) return nullptr;
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(gdi, name)));
}

// Fills file and faceIndex from the font selected into dc; leaves them when GDI cannot tell.
void chosenFile(HDC dc, FontMeasurement& out) {
  static const auto realizationInfo =
      gdiFunction<GetFontRealizationInfoFn>("GetFontRealizationInfo");
  static const auto fileInfo = gdiFunction<GetFontFileInfoFn>("GetFontFileInfo");
  if (realizationInfo == nullptr || fileInfo == nullptr) return;
  FontRealizationInfo info{};
  info.size = sizeof info;
  if (!realizationInfo(dc, &info)) return;
  // Room for the longest path Windows has, whatever the call says it needs.
  std::vector<unsigned char> buffer(sizeof(FontFileInfo) + 32768 * sizeof(WCHAR));
  SIZE_T needed = 0;
  auto* file = reinterpret_cast<FontFileInfo*>(buffer.data());
  if (!fileInfo(info.instanceId, 0, file, buffer.size() - sizeof(WCHAR), &needed)) return;
  const size_t room = (buffer.size() - offsetof(FontFileInfo, path)) / sizeof(WCHAR);
  std::wstring path(file->path, wcsnlen(file->path, room));
  if (path.empty()) return;
  // The name may come in the kernel's form ("\??\C:\..."): shown as a Windows path.
  if (path.rfind(L"\\??\\", 0) == 0) path[1] = L'\\';
  out.file = std::filesystem::path(win32::withoutPrefix(path));
  out.faceIndex = info.faceIndex;
}

// ---- The font's own tables --------------------------------------------------------------------

constexpr DWORD tableTag(const char (&name)[5]) {
  // GetFontData takes the tag's bytes in file order, read as a little-endian DWORD.
  return DWORD(uint8_t(name[0])) | DWORD(uint8_t(name[1])) << 8 | DWORD(uint8_t(name[2])) << 16 |
         DWORD(uint8_t(name[3])) << 24;
}

// One table of the selected font; empty when the font has none (no outlines: a bitmap font).
std::vector<uint8_t> fontTable(HDC dc, DWORD tag) {
  const DWORD size = GetFontData(dc, tag, 0, nullptr, 0);
  if (size == GDI_ERROR || size == 0) return {};
  std::vector<uint8_t> table(size);
  if (GetFontData(dc, tag, 0, table.data(), size) != size) return {};
  return table;
}

uint16_t u16(const std::vector<uint8_t>& t, size_t at) { return uint16_t(t[at] << 8 | t[at + 1]); }
uint32_t u32(const std::vector<uint8_t>& t, size_t at) {
  return uint32_t(t[at]) << 24 | uint32_t(t[at + 1]) << 16 | uint32_t(t[at + 2]) << 8 | t[at + 3];
}

// A character beyond the Basic Multilingual Plane in the font's format 12 character map (GDI's
// glyph lookup takes single UTF-16 units); 0 when it has none.
uint32_t glyphBeyondBmp(const std::vector<uint8_t>& cmap, char32_t c) {
  if (cmap.size() < 4) return 0;
  const uint16_t tables = u16(cmap, 2);
  for (uint16_t i = 0; i < tables && 4 + size_t(i) * 8 + 8 <= cmap.size(); ++i) {
    const size_t record = 4 + size_t(i) * 8;
    const uint16_t platform = u16(cmap, record);
    const uint16_t encoding = u16(cmap, record + 2);
    const uint32_t offset = u32(cmap, record + 4);
    if (!((platform == 3 && encoding == 10) || platform == 0)) continue;
    if (size_t(offset) + 16 > cmap.size() || u16(cmap, offset) != 12) continue;
    const uint32_t groups = u32(cmap, offset + 12);
    for (uint32_t g = 0; g < groups; ++g) {
      const size_t at = size_t(offset) + 16 + size_t(g) * 12;
      if (at + 12 > cmap.size()) break;
      const uint32_t first = u32(cmap, at);
      const uint32_t last = u32(cmap, at + 4);
      if (c >= first && c <= last) return u32(cmap, at + 8) + (c - first);
    }
  }
  return 0;
}

// Sums the design advances (the horizontal metrics, no hinting, no kerning) of the text's glyphs
// in font units; units per em in unitsPerEm.
Status measureSelected(HDC dc, const FontMeasurement& match, const std::u32string& text,
                       long& advanceUnits, int& unitsPerEm) {
  const std::string name = match.file.empty() ? "\"" + match.family + "\"" : pathText(match.file);
  const std::vector<uint8_t> head = fontTable(dc, tableTag("head"));
  if (head.empty()) return Status::unsupported(name + " has no outlines to measure");
  const std::vector<uint8_t> hhea = fontTable(dc, tableTag("hhea"));
  const std::vector<uint8_t> hmtx = fontTable(dc, tableTag("hmtx"));
  if (head.size() < 54 || hhea.size() < 36 || hmtx.size() < 4) {
    return Status::corruption("cannot read " + name + " as a font: its metrics tables are missing");
  }
  unitsPerEm = u16(head, 18);
  const uint16_t longMetrics = u16(hhea, 34);
  if (unitsPerEm == 0 || longMetrics == 0 || size_t(longMetrics) * 4 > hmtx.size()) {
    return Status::corruption("cannot read " + name + " as a font: its metrics tables are damaged");
  }
  std::vector<uint8_t> cmap;
  advanceUnits = 0;
  for (char32_t c : text) {
    uint32_t glyph = 0;
    if (c < 0x10000) {
      const wchar_t unit = wchar_t(c);
      WORD index = 0xFFFF;
      if (GetGlyphIndicesW(dc, &unit, 1, &index, GGI_MARK_NONEXISTING_GLYPHS) == GDI_ERROR) {
        return Status::corruption(name + ": the glyph for " + codePoint(c) +
                                  " cannot be looked up");
      }
      glyph = index == 0xFFFF ? 0 : index;
    } else {
      if (cmap.empty()) cmap = fontTable(dc, tableTag("cmap"));
      glyph = glyphBeyondBmp(cmap, c);
    }
    if (glyph == 0) return Status::notFound(name + " has no glyph for " + codePoint(c));
    // Glyphs past the last long metric share its advance.
    const size_t metric = std::min<size_t>(glyph, longMetrics - 1);
    advanceUnits += u16(hmtx, metric * 4);
  }
  return Status::ok();
}

std::mutex& measureMutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

FontMeasurement measureText(const FontRequest& request) {
  std::lock_guard<std::mutex> turn(measureMutex());
  FontMeasurement out;
  PrivateFonts privateFonts(request.extraFolders);
  ScreenDc dc;
  if (dc.get() == nullptr) {
    out.status = Status::ioError("GDI could not make a device context for measuring");
    return out;
  }
  LOGFONTW logFont{};
  logFont.lfHeight = -2048;  // any size: the advances are read in font units
  logFont.lfWeight = FW_NORMAL;
  logFont.lfCharSet = DEFAULT_CHARSET;
  logFont.lfOutPrecision = OUT_TT_PRECIS;
  logFont.lfQuality = ANTIALIASED_QUALITY;
  const std::wstring family = wideOf(request.family);
  if (family.size() >= LF_FACESIZE) {
    out.status = Status::notFound("no font matches \"" + request.family +
                                  "\": GDI takes family names of at most 31 characters");
    return out;
  }
  std::copy(family.begin(), family.end(), logFont.lfFaceName);
  SelectedFont font(dc.get(), logFont);
  if (!font.ok()) {
    out.status = Status::notFound("no font matches \"" + request.family + "\"");
    return out;
  }
  wchar_t face[LF_FACESIZE] = {};
  const int faceLength = GetTextFaceW(dc.get(), LF_FACESIZE, face);
  if (faceLength <= 0) {
    out.status = Status::notFound("no font matches \"" + request.family + "\"");
    return out;
  }
  out.family = utf8Of(std::wstring_view(face, wcsnlen(face, LF_FACESIZE)));
  out.isSubstitute = !equalIgnoringCase(out.family, request.family);
  chosenFile(dc.get(), out);

  long advanceUnits = 0;
  int unitsPerEm = 0;
  out.status = measureSelected(dc.get(), out, request.text, advanceUnits, unitsPerEm);
  if (!out.status.isOk()) return out;
  out.widthTwips = double(advanceUnits) * request.points * 20.0 / double(unitsPerEm);
  return out;
}

}  // namespace veldiag::platform
