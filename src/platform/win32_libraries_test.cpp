// The Windows build's wrappers of what Windows does itself: SHA-256 through CNG, text measurement
// through GDI, Shell Links through the shell. Each against values that do not come from the code
// under test: published digests, fonts whose advances the test chooses, shortcuts the shell itself
// writes (and the sample's writer, as the Linux build reads them).
#include <gtest/gtest.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/env.h"
#include "platform/fonts/font_metrics.h"
#include "platform/hashing/sha256.h"
#include "platform/shelllink/shell_link.h"
#include "sample/shell_link_writer.h"
#include "sample/truetype_writer.h"

namespace veldiag::platform {
namespace {

namespace fs = std::filesystem;

std::string utf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

void writeFile(const fs::path& path, const void* bytes, size_t size) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(bytes), std::streamsize(size));
  ASSERT_TRUE(out.good()) << utf8(path);
}
void writeFile(const fs::path& path, std::string_view bytes) {
  writeFile(path, bytes.data(), bytes.size());
}

// A folder of its own under the temporary folder, removed with what it holds.
class TempFolder {
 public:
  TempFolder() {
    static std::atomic<int> next{0};
    m_path = fs::temp_directory_path() / ("veldiag-win32-" + std::to_string(GetCurrentProcessId()) +
                                          "-" + std::to_string(next++));
    fs::remove_all(m_path);
    fs::create_directories(m_path);
  }
  ~TempFolder() {
    std::error_code ignored;
    fs::remove_all(m_path, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  fs::path operator/(const fs::path& name) const { return m_path / name; }
  const fs::path& path() const { return m_path; }

 private:
  fs::path m_path;
};

// ---- SHA-256 ----------------------------------------------------------------------------------

struct DigestCase {
  std::string input;
  std::string digest;
};

// FIPS 180-2's examples, and the empty input.
const DigestCase kDigests[] = {
    {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
};

TEST(Win32Sha256Test, KnownDigestsWholeAndInPieces) {
  for (const DigestCase& c : kDigests) {
    Sha256 whole;
    whole.update(c.input);
    auto digest = whole.finish();
    ASSERT_TRUE(digest.isOk()) << digest.status().message();
    EXPECT_EQ(*digest, c.digest) << '"' << c.input << '"';

    // Pieces of every length from 1 to 7 bytes, so no piece lines up with the 64-byte blocks.
    Sha256 pieces;
    size_t at = 0;
    for (size_t length = 1; at < c.input.size(); length = length % 7 + 1) {
      const std::string_view piece = std::string_view(c.input).substr(at, length);
      pieces.update(piece.data(), piece.size());
      at += piece.size();
    }
    auto pieced = pieces.finish();
    ASSERT_TRUE(pieced.isOk()) << pieced.status().message();
    EXPECT_EQ(*pieced, c.digest) << '"' << c.input << "\" in pieces";
  }
}

TEST(Win32Sha256Test, AFinishedHasherIsSpent) {
  Sha256 hash;
  hash.update("abc");
  ASSERT_TRUE(hash.finish().isOk());
  hash.update("more");
  auto again = hash.finish();
  ASSERT_FALSE(again.isOk());
  EXPECT_EQ(again.status().code(), StatusCode::kIoError);
}

// 200 KB read through the Env in 64 KB pieces: the last piece is short and none lines up with
// the bytes' period. The digest is sha256sum's of the same bytes.
TEST(Win32Sha256Test, FileThroughTheEnv) {
  TempFolder folder;
  std::string bytes(200 * 1024, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i % 251);
  const fs::path file = folder / u8"Données 200 KB.bin";
  writeFile(file, bytes);
  std::unique_ptr<Env> env = makeSystemEnv(loadRunSettings());

  auto digest = sha256OfFile(*env, file);
  ASSERT_TRUE(digest.isOk()) << digest.status().message();
  EXPECT_EQ(*digest, "3a419cbb0accd5c93926e84d6b4f6106f9daa60f6ffae48ee3151b1d3809b4a7");

  auto missing = sha256OfFile(*env, folder / "missing.bin");
  ASSERT_FALSE(missing.isOk());
  EXPECT_EQ(missing.status().code(), StatusCode::kNotFound) << missing.status().message();
}

// ---- Text measurement -------------------------------------------------------------------------

// Whether GDI offers this process a font of the family (its font list, not the mapper's choice).
bool familyAvailable(const std::string& family) {
  LOGFONTW wanted{};
  wanted.lfCharSet = DEFAULT_CHARSET;
  const std::wstring name = fs::path(std::u8string(family.begin(), family.end())).wstring();
  name.copy(wanted.lfFaceName, LF_FACESIZE - 1);
  HDC dc = CreateCompatibleDC(nullptr);
  bool found = false;
  EnumFontFamiliesExW(
      dc, &wanted,
      [](const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) -> int {
        *reinterpret_cast<bool*>(found) = true;
        return 0;
      },
      reinterpret_cast<LPARAM>(&found), 0);
  DeleteDC(dc);
  return found;
}

struct FontCase {
  const char* family;
  uint16_t unitsPerEm;
  uint16_t advanceOfT;
  double points;
  double twips;  // advance x points x 20 / units per em, unrounded
};

// The header's two examples, the product font's check (12 pt) and a size that is not.
const FontCase kFonts[] = {
    {"Quenvale", 1000, 600, 12, 144.0},
    {"VelDiag Test Narrow", 1000, 4166, 12, 999.84},
    {"VelDiag Test Exact", 1200, 5000, 12, 1000.0},
    {"VelDiag Test Ten", 2048, 1200, 10, 117.1875},
};

TEST(Win32FontMetricsTest, MeasuresAFontThatIsNotInstalled) {
  for (const FontCase& c : kFonts) {
    SCOPED_TRACE(c.family);
    TempFolder folder;
    sample::TrueTypeFontDesign design;
    design.family = c.family;
    design.unitsPerEm = c.unitsPerEm;
    design.advanceOfT = c.advanceOfT;
    const std::vector<uint8_t> font = sample::trueTypeFont(design);
    const fs::path file = folder / "product.ttf";
    writeFile(file, font.data(), font.size());
    // Files that are no fonts are passed over.
    writeFile(folder / "readme.txt", "not a font\r\n");
    writeFile(folder / "empty.ttf", "");

    ASSERT_FALSE(familyAvailable(c.family)) << "installed already";
    FontRequest request;
    request.family = c.family;
    request.points = c.points;
    request.extraFolders = {folder.path()};
    request.text = U"T";
    const FontMeasurement measured = measureText(request);
    ASSERT_TRUE(measured.status.isOk()) << measured.status.message();
    EXPECT_DOUBLE_EQ(measured.widthTwips, c.twips);
    EXPECT_EQ(measured.family, c.family);
    EXPECT_FALSE(measured.isSubstitute);
    ASSERT_FALSE(measured.file.empty());
    EXPECT_TRUE(fs::equivalent(measured.file, file)) << utf8(measured.file);
    EXPECT_EQ(measured.faceIndex, 0);

    // Several letters: their advances add up (the others are half an em each).
    request.text = U"TQT";
    const FontMeasurement three = measureText(request);
    ASSERT_TRUE(three.status.isOk()) << three.status.message();
    EXPECT_DOUBLE_EQ(three.widthTwips, 2 * c.twips + c.points * 10);

    // The file was the call's alone: removed again after it.
    EXPECT_FALSE(familyAvailable(c.family)) << "left installed";
  }
}

TEST(Win32FontMetricsTest, LetterCaseOfTheFamilyDoesNotMakeASubstitute) {
  TempFolder folder;
  const std::vector<uint8_t> font = sample::trueTypeFont({});
  writeFile(folder / "quenvale.ttf", font.data(), font.size());
  FontRequest request;
  request.family = "QUENVALE";
  request.extraFolders = {folder.path()};
  request.text = U"T";
  const FontMeasurement measured = measureText(request);
  ASSERT_TRUE(measured.status.isOk()) << measured.status.message();
  EXPECT_EQ(measured.family, "Quenvale");
  EXPECT_FALSE(measured.isSubstitute);
}

TEST(Win32FontMetricsTest, ACharacterTheFontLacksIsNotFound) {
  TempFolder folder;
  const std::vector<uint8_t> font = sample::trueTypeFont({});
  writeFile(folder / "quenvale.ttf", font.data(), font.size());
  FontRequest request;
  request.family = "Quenvale";
  request.extraFolders = {folder.path()};
  for (const std::u32string& text : {std::u32string(U"TZ"), std::u32string(U"T\U0001F600")}) {
    request.text = text;
    const FontMeasurement measured = measureText(request);
    EXPECT_EQ(measured.status.code(), StatusCode::kNotFound) << measured.status.message();
    const std::string missing = text[1] == U'Z' ? "U+005A" : "U+1F600";
    EXPECT_NE(measured.status.message().find(missing), std::string::npos)
        << measured.status.message();
  }
}

TEST(Win32FontMetricsTest, AFamilyNotInstalledIsMeasuredInTheSubstitute) {
  FontRequest request;
  request.family = "VelDiag No Such Family";
  request.text = U"T";
  const FontMeasurement measured = measureText(request);
  EXPECT_TRUE(measured.isSubstitute);
  EXPECT_NE(measured.family, request.family);
  EXPECT_FALSE(measured.family.empty());
  if (measured.status.isOk()) {
    EXPECT_GT(measured.widthTwips, 0);
  }
}

// ---- Shell Links ------------------------------------------------------------------------------

// A shortcut to target written by the shell itself (IShellLinkW, IPersistFile::Save).
void shellWritesShortcut(const fs::path& link, const fs::path& target) {
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  IShellLinkW* shell = nullptr;
  HRESULT result = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                    reinterpret_cast<void**>(&shell));
  ASSERT_TRUE(SUCCEEDED(result)) << std::hex << result;
  EXPECT_TRUE(SUCCEEDED(shell->SetPath(target.c_str())));
  IPersistFile* file = nullptr;
  result = shell->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file));
  EXPECT_TRUE(SUCCEEDED(result)) << std::hex << result;
  if (file != nullptr) {
    result = file->Save(link.c_str(), TRUE);
    EXPECT_TRUE(SUCCEEDED(result)) << std::hex << result;
    file->Release();
  }
  shell->Release();
  CoUninitialize();
}

// Wine's shell link object reads only the ANSI local path of a link: not its Unicode path, not its
// common path suffix, not its network link. The cases that need those are run on Windows alone.
bool underWine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

bool skippedUnderWine(bool beyondWine, const std::string& what) {
  if (!beyondWine || !underWine()) return false;
  std::printf("[ SKIPPED  ] under Wine, whose shell cannot read it: %s\n", what.c_str());
  return true;
}

TEST(Win32ShellLinkTest, ReadsBackWhatTheShellWrote) {
  TempFolder folder;
  struct Case {
    fs::path target;
    bool beyondWine = false;
  };
  const Case cases[] = {
      {folder / "Quenvale" / "veldrin.exe"},
      {folder / u8"Français" / u8"Écoles" / "quengame.exe"},
      // Beyond the Basic Multilingual Plane: a surrogate pair in UTF-16, no ANSI form.
      {folder / u8"Quenvale \U0001F600" / "veldrin.exe", true},
  };
  int n = 0;
  for (const auto& [target, beyondWine] : cases) {
    SCOPED_TRACE(utf8(target));
    if (skippedUnderWine(beyondWine, utf8(target))) continue;
    writeFile(target, "MZ");
    const fs::path link = folder / ("shortcut " + std::to_string(n++) + ".lnk");
    shellWritesShortcut(link, target);
    auto read = shellLinkTarget(link);
    ASSERT_TRUE(read.isOk()) << read.status().message();
    EXPECT_EQ(*read, utf8(target));
  }
}

// Shortcuts as the sample machine writes them (no item id list, only the link info), as the
// Linux build reads them with liblnk.
TEST(Win32ShellLinkTest, ReadsTheSampleWritersShortcuts) {
  struct Case {
    sample::ShellLinkContents contents;
    std::string target;
    bool beyondWine = false;
  };
  // UTF-8, as Windows path text is inside the program.
  const std::string kFrancais =
      "C:\\Fran\xC3\xA7"
      "ais\\veldrin.exe";
  const std::string kEmoji = "C:\\Quenvale \xF0\x9F\x98\x80\\veldrin.exe";
  const Case cases[] = {
      {{"C:\\Quenvale\\veldrin.exe"}, "C:\\Quenvale\\veldrin.exe"},
      {{"C:\\Quenvale\\veldrin.exe", /*unicode=*/false}, "C:\\Quenvale\\veldrin.exe"},
      {{kFrancais}, kFrancais},
      {{kEmoji}, kEmoji, true},
      {{"C:\\Program Files\\", true, "Quenvale\\quengame.exe"},
       "C:\\Program Files\\Quenvale\\quengame.exe",
       true},
      {{"", true, "Quenvale\\veldrin.exe", "\\\\SCHOOLSRV\\apps"},
       "\\\\SCHOOLSRV\\apps\\Quenvale\\veldrin.exe",
       true},
  };
  TempFolder folder;
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    if (skippedUnderWine(c.beyondWine, c.target)) continue;
    const std::vector<uint8_t> bytes = sample::shellLink(c.contents);
    const fs::path link = folder / ("sample " + std::to_string(n++) + ".lnk");
    writeFile(link, bytes.data(), bytes.size());
    auto read = shellLinkTarget(link);
    ASSERT_TRUE(read.isOk()) << read.status().message();
    EXPECT_EQ(*read, c.target);
  }
}

TEST(Win32ShellLinkTest, RefusesWhatIsNoShortcut) {
  TempFolder folder;
  writeFile(folder / "garbage.lnk", "this is not a shell link at all, just some text\r\n");
  fs::create_directories(folder / "folder.lnk");
  struct Case {
    fs::path path;
    StatusCode code;
  };
  const Case cases[] = {
      {folder / "missing.lnk", StatusCode::kNotFound},
      {folder / "no folder" / "missing.lnk", StatusCode::kNotFound},
      {folder / "folder.lnk", StatusCode::kInvalidArgument},
      {folder / "garbage.lnk", StatusCode::kCorruption},
  };
  for (const Case& c : cases) {
    auto read = shellLinkTarget(c.path);
    ASSERT_FALSE(read.isOk()) << utf8(c.path);
    EXPECT_EQ(read.status().code(), c.code) << utf8(c.path) << ": " << read.status().message();
  }
}

// A thread that runs COM multithreaded already (the window's workers may): the reader works in
// it and leaves it as it was.
TEST(Win32ShellLinkTest, WorksOnAThreadWithCOMStartedOtherwise) {
  TempFolder folder;
  const fs::path target = folder / "Quenvale" / "veldrin.exe";
  writeFile(target, "MZ");
  const fs::path link = folder / "veldrin.lnk";
  shellWritesShortcut(link, target);
  std::string read;
  std::string failure;
  HRESULT afterwards = E_FAIL;
  std::thread worker([&] {
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {
      failure = "cannot start COM";
      return;
    }
    auto result = shellLinkTarget(link);
    if (result.isOk()) {
      read = *result;
    } else {
      failure = result.status().message();
    }
    // Still multithreaded: asking for it again says so (S_FALSE), not RPC_E_CHANGED_MODE.
    afterwards = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (SUCCEEDED(afterwards)) CoUninitialize();
    CoUninitialize();
  });
  worker.join();
  EXPECT_EQ(failure, "");
  EXPECT_EQ(read, utf8(target));
  EXPECT_EQ(afterwards, S_FALSE);
}

}  // namespace
}  // namespace veldiag::platform
