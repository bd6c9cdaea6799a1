#include "environment/font_check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <set>

#include "fileaccess/installation.h"
#include "platform/fonts/font_metrics.h"
#include "platform/posix/posix_env.h"
#include "platform/testing/byte_patch.h"
#include "platform/testing/test_env.h"
#include "platform/testing/test_folder.h"
#include "sample/truetype_writer.h"

namespace veldiag::environment {
namespace {

namespace fs = std::filesystem;
using platform::testing::TestFolder;

std::string fontBytes(const sample::TrueTypeFontDesign& design) {
  const std::vector<uint8_t> bytes = sample::trueTypeFont(design);
  return std::string(bytes.begin(), bytes.end());
}

sample::TrueTypeFontDesign design(uint16_t unitsPerEm, uint16_t advanceOfT,
                                  std::string family = kProductFontFamily) {
  sample::TrueTypeFontDesign s;
  s.family = std::move(family);
  s.unitsPerEm = unitsPerEm;
  s.advanceOfT = advanceOfT;
  return s;
}

// A Wine-prefix-shaped tree with the fonts folder, and the check run through an Env whose prefix
// it is.
class FontCheckTest : public ::testing::Test {
 protected:
  fs::path prefix() const { return m_tree / "prefix"; }
  fs::path fonts() const { return m_tree.folder("prefix/drive_c/windows/Fonts"); }

  FontCheck checkWithPrefix(const fs::path& winePrefix) const {
    platform::HostConfig config;
    config.drives['C'] = m_tree.folder("prefix/drive_c");
    config.winePrefix = winePrefix;
    const auto env = platform::testing::mappedEnv(config);
    return checkFont(fileaccess::Installation::atAppPath("C:\\Quenvale", *env));
  }
  FontCheck check() const { return checkWithPrefix(prefix()); }

  TestFolder m_tree;
};

TEST_F(FontCheckTest, MeasuresTheAdvanceOfTInThePrefixFont) {
  static const struct {
    const char* name;
    sample::TrueTypeFontDesign font;
    const char* folder;  // below drive_c/windows
    double widthTwips;
    bool corrupt;
  } kCases[] = {
      {"ordinary T", design(1000, 600), "Fonts", 144, false},
      {"just under 1000 twips", design(1000, 4166), "Fonts", 999.84, false},
      {"exactly 1000 twips", design(1200, 5000), "Fonts", 1000, true},
      {"wider", design(1000, 4200), "Fonts", 1008, true},
      {"family named in capitals", design(2048, 1229, "QUENVALE"), "Fonts", 144.0234375, false},
      {"fonts folder in other letter case", design(1000, 600), "FONTS", 144, false},
  };
  for (const auto& c : kCases) {
    fs::remove_all(prefix());
    const fs::path file =
        m_tree.folder(std::string("prefix/drive_c/windows/") + c.folder) / "quenvale.ttf";
    platform::testing::writeBytes(file, fontBytes(c.font));
    const FontCheck result = check();
    ASSERT_TRUE(result.measured) << c.name << ": " << result.error;
    EXPECT_NEAR(result.widthTwips, c.widthTwips, 1e-9) << c.name;
    EXPECT_EQ(result.corrupt(), c.corrupt) << c.name;
    EXPECT_EQ(fs::path(result.file), file) << c.name;
    EXPECT_EQ(result.family, c.font.family) << c.name;
    EXPECT_FALSE(result.substitute) << c.name;
    EXPECT_EQ(result.error, "") << c.name;
  }
}

// The host's substitute: a sans-serif font of the host's (fonts-dejavu-core on Debian), with
// its ordinary "T" at 12 pt.
void expectSubstituteMeasured(const FontCheck& result, const std::string& name) {
  ASSERT_TRUE(result.measured) << name << ": " << result.error;
  EXPECT_TRUE(result.substitute) << name;
  EXPECT_NE(result.family, "") << name;
  EXPECT_NE(result.family, kProductFontFamily) << name;
  EXPECT_TRUE(fs::is_regular_file(result.file)) << name << ": " << result.file;
  EXPECT_GT(result.widthTwips, 60) << name;
  EXPECT_LT(result.widthTwips, 300) << name;
  EXPECT_FALSE(result.corrupt()) << name;
}

TEST_F(FontCheckTest, AMissingFontMeasuresAsTheHostsSubstitute) {
  fonts();
  expectSubstituteMeasured(check(), "empty fonts folder");
  m_tree.file("prefix/drive_c/windows/Fonts/other.ttf", fontBytes(design(1000, 4200, "Other")));
  expectSubstituteMeasured(check(), "another family only");
  expectSubstituteMeasured(checkWithPrefix(""), "no prefix");
  expectSubstituteMeasured(checkWithPrefix(m_tree / "nowhere"), "prefix folder missing");
  fs::remove_all(prefix() / "drive_c/windows");
  expectSubstituteMeasured(check(), "prefix without a windows folder");
}

// Offsets in the default font's table directory (ten records from byte 12, sorted by tag).
constexpr size_t kRecord = 12;
constexpr size_t kRecordSize = 16;
enum Table { kOs2, kCmap, kGlyf, kHead, kHhea, kHmtx, kLoca, kMaxp, kName, kPost };

size_t tableOffset(const std::string& font, Table table) {
  return readBE32(reinterpret_cast<const uint8_t*>(font.data()) + kRecord + kRecordSize * table +
                  8);
}
std::string withBE16(std::string bytes, size_t offset, uint16_t value) {
  bytes.at(offset) = char(value >> 8);
  bytes.at(offset + 1) = char(value);
  return bytes;
}
std::string inTable(const std::string& font, Table table, size_t at, uint16_t value) {
  return withBE16(font, tableOffset(font, table) + at, value);
}
// Where the glyph of "T" (glyph 3: .notdef, space, Q, T) starts in glyf.
size_t glyphOfT(const std::string& font) {
  return readBE32(reinterpret_cast<const uint8_t*>(font.data()) + tableOffset(font, kLoca) + 4 * 3);
}
std::string flippedEvery(std::string bytes, size_t start, size_t step) {
  for (size_t i = start; i < bytes.size(); i += step) bytes[i] = char(~bytes[i]);
  return bytes;
}

// A damaged font file in the fonts folder is the customer's file: the libraries read it, and
// the check ends with a width (the damage unseen, or the host's substitute) or with a failure,
// never with a crash or a hang.
TEST_F(FontCheckTest, DamagedFontFilesEndInAValue) {
  using platform::testing::cut;
  using platform::testing::withBE32;
  const std::string good = fontBytes(design(1000, 600));
  enum class Outcome { kSubstitute, kFailure, kAny };
  static const struct {
    const char* name;
    std::string bytes;
    Outcome outcome;
  } kCases[] = {
      {"zero length", "", Outcome::kSubstitute},
      {"directory header only", cut(good, 12), Outcome::kSubstitute},
      {"cut inside the directory", cut(good, 60), Outcome::kSubstitute},
      {"cut after the directory", cut(good, 172), Outcome::kSubstitute},
      {"cut in half", cut(good, good.size() / 2), Outcome::kAny},
      {"last byte missing", cut(good, good.size() - 1), Outcome::kAny},
      {"no sfnt version", withBE32(good, 0, 0x12345678), Outcome::kSubstitute},
      {"table count huge", withBE16(good, 4, 0xFFFF), Outcome::kAny},
      {"table count zero", withBE16(good, 4, 0), Outcome::kSubstitute},
      {"head past the end", withBE32(good, kRecord + kRecordSize * kHead + 8, 0xFFFFFFF0),
       Outcome::kSubstitute},
      {"hmtx length huge", withBE32(good, kRecord + kRecordSize * kHmtx + 12, 0x7FFFFFFF),
       Outcome::kAny},
      {"units per em zero", inTable(good, kHead, 18, 0), Outcome::kAny},
      {"units per em one", inTable(good, kHead, 18, 1), Outcome::kAny},
      {"head magic wrong", inTable(good, kHead, 12, 0xDEAD), Outcome::kAny},
      {"short loca format with long offsets", inTable(good, kHead, 50, 0), Outcome::kAny},
      {"no metrics", inTable(good, kHhea, 34, 0), Outcome::kAny},
      {"metrics count huge", inTable(good, kHhea, 34, 0xFFFF), Outcome::kAny},
      {"glyph count huge", inTable(good, kMaxp, 4, 0xFFFF), Outcome::kAny},
      {"glyph count zero", inTable(good, kMaxp, 4, 0), Outcome::kFailure},
      {"cmap subtable past the end", withBE32(good, tableOffset(good, kCmap) + 8, 0xFFFFFF00),
       Outcome::kAny},
      {"cmap segment count huge", inTable(good, kCmap, 20 + 6, 0xFFFE), Outcome::kAny},
      {"loca points past glyf", withBE32(good, tableOffset(good, kLoca) + 16, 0x7FFFFFFF),
       Outcome::kAny},
      {"contour count of T huge", inTable(good, kGlyf, glyphOfT(good), 0x7FFF), Outcome::kFailure},
      {"contour count of T negative", inTable(good, kGlyf, glyphOfT(good), 0xFFFF), Outcome::kAny},
      {"name count huge", inTable(good, kName, 2, 0xFFFF), Outcome::kAny},
      {"name storage past the end", inTable(good, kName, 4, 0xFFFF), Outcome::kAny},
      {"every 7th byte flipped", flippedEvery(good, 0, 7), Outcome::kAny},
      {"every 13th byte of the tables flipped", flippedEvery(good, 172, 13), Outcome::kAny},
      {"every 3rd byte from the glyphs on flipped", flippedEvery(good, tableOffset(good, kGlyf), 3),
       Outcome::kAny},
  };
  for (const auto& c : kCases) {
    fs::remove_all(prefix());
    platform::testing::writeBytes(fonts() / "quenvale.ttf", c.bytes);
    const FontCheck result = check();
    if (result.measured) {
      EXPECT_TRUE(std::isfinite(result.widthTwips)) << c.name;
      EXPECT_GE(result.widthTwips, 0) << c.name;
      EXPECT_EQ(result.error, "") << c.name;
    } else {
      EXPECT_NE(result.error, "") << c.name;
      EXPECT_TRUE(result.corrupt()) << c.name;
    }
    switch (c.outcome) {
      case Outcome::kSubstitute:
        expectSubstituteMeasured(result, c.name);
        break;
      case Outcome::kFailure:
        EXPECT_FALSE(result.measured) << c.name;
        break;
      case Outcome::kAny:
        break;
    }
  }
}

TEST_F(FontCheckTest, APipeInTheFontsFolderIsPassedOver) {
  platform::testing::writeBytes(fonts() / "quenvale.ttf", fontBytes(design(1000, 600)));
  // Nothing ever writes to it: opening it to read would wait for ever.
  ASSERT_EQ(::mkfifo((fonts() / "a-pipe.ttf").c_str(), 0600), 0);
  const FontCheck result = check();
  ASSERT_TRUE(result.measured) << result.error;
  EXPECT_FALSE(result.substitute);
  EXPECT_EQ(result.widthTwips, 144);
}

std::set<std::string> treeBelow(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    names.insert(fs::relative(entry.path(), folder).string());
  }
  return names;
}

TEST_F(FontCheckTest, LeavesNoCacheInThePrefix) {
  platform::testing::writeBytes(fonts() / "quenvale.ttf", fontBytes(design(1000, 600)));
  m_tree.file("prefix/drive_c/windows/Fonts/other.ttf", fontBytes(design(1000, 500, "Other")));
  const std::set<std::string> before = treeBelow(prefix());
  ASSERT_TRUE(check().measured);
  ASSERT_TRUE(check().measured);
  EXPECT_EQ(treeBelow(prefix()), before);
}

// A font replaced in place leaves the folder's time stamp as it was, which is all that a
// folder cache goes by: the check must see the file as it is now.
TEST_F(FontCheckTest, AFontReplacedInPlaceIsMeasuredAsItIsNow) {
  const fs::path file = fonts() / "quenvale.ttf";
  platform::testing::writeBytes(file, fontBytes(design(1000, 600)));
  struct stat folderBefore {};
  ASSERT_EQ(::stat(fonts().c_str(), &folderBefore), 0);
  FontCheck first = check();
  ASSERT_TRUE(first.measured);
  EXPECT_EQ(first.widthTwips, 144);

  platform::testing::writeBytes(file, fontBytes(design(1000, 4200)));
  FontCheck wider = check();
  ASSERT_TRUE(wider.measured);
  EXPECT_EQ(wider.widthTwips, 1008);
  EXPECT_TRUE(wider.corrupt());

  platform::testing::writeBytes(file, fontBytes(design(1000, 600, "Renamed")));
  struct stat folderAfter {};
  ASSERT_EQ(::stat(fonts().c_str(), &folderAfter), 0);
  EXPECT_EQ(folderAfter.st_mtim.tv_sec, folderBefore.st_mtim.tv_sec);
  EXPECT_EQ(folderAfter.st_mtim.tv_nsec, folderBefore.st_mtim.tv_nsec);
  expectSubstituteMeasured(check(), "family renamed in place");
}

// The measurement itself: texts of several glyphs, sizes, and characters the font lacks.
TEST(FontMetricsTest, SumsTheDesignAdvancesScaledToTheSize) {
  TestFolder tree;
  platform::testing::writeBytes(tree.folder("fonts") / "q.ttf", fontBytes(design(1000, 600)));
  static const struct {
    const char* name;
    std::u32string text;
    double points;
    StatusCode code;
    double widthTwips;
  } kCases[] = {
      {"one letter", U"T", 12, StatusCode::kOk, 144},
      {"a word, half an em each", U"Quenvale", 12, StatusCode::kOk, 8 * 120},
      {"letters and a space", U"Te Te", 12, StatusCode::kOk, 2 * 144 + 3 * 120},
      {"twice the size", U"T", 24, StatusCode::kOk, 288},
      {"fractional size", U"T", 10.5, StatusCode::kOk, 126},
      {"empty text", U"", 12, StatusCode::kOk, 0},
      {"a letter the font lacks", U"TX", 12, StatusCode::kNotFound, 0},
  };
  for (const auto& c : kCases) {
    platform::FontRequest request;
    request.family = "quenvale";
    request.points = c.points;
    request.extraFolders = {tree / "fonts"};
    request.text = c.text;
    const platform::FontMeasurement m = platform::measureText(request);
    EXPECT_EQ(m.status.code(), c.code) << c.name << ": " << m.status.toString();
    EXPECT_EQ(m.widthTwips, c.widthTwips) << c.name;
    EXPECT_EQ(m.file, tree / "fonts" / "q.ttf") << c.name;
    EXPECT_EQ(m.family, "Quenvale") << c.name;
    EXPECT_FALSE(m.isSubstitute) << c.name;
  }
}

}  // namespace
}  // namespace veldiag::environment
