// The sample's shortcuts against an independent reader (lnkinfo of liblnk-utils) and against the
// system's reader behind platform/shell_link.h, and that reader on damaged shortcuts: every one
// gives a target or a reason, none crashes or hangs.
#include "sample/shell_link_writer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/shelllink/shell_link.h"
#include "platform/testing/byte_patch.h"
#include "platform/testing/command_output.h"
#include "platform/testing/test_folder.h"

namespace veldiag::sample {
namespace {

namespace fs = std::filesystem;
using platform::testing::commandOutput;
using platform::testing::readBytes;
using platform::testing::writeBytes;

std::string asText(const std::vector<uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

bool haveTool(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// The value lnkinfo prints after "<label>:" (tabs trimmed), or nothing when it prints no such line.
std::optional<std::string> lnkinfoValue(const fs::path& link, const std::string& label) {
  std::string out = commandOutput("lnkinfo '" + link.string() + "' 2>/dev/null");
  size_t at = out.find("\t" + label);
  if (at == std::string::npos) return std::nullopt;
  size_t colon = out.find(": ", at);
  size_t end = out.find('\n', colon);
  if (colon == std::string::npos || end == std::string::npos) return std::nullopt;
  return out.substr(colon + 2, end - colon - 2);
}

TEST(ShellLinkWriterTest, LnkinfoAndTheSystemReaderSeeTheTarget) {
  static const struct {
    const char* name;
    ShellLinkContents contents;
    const char* label;  // the lnkinfo line that holds the target
    const char* target;
  } kCases[] = {
      {"local, unicode",
       {"C:\\Quenvale\\veldrin.exe", true, "", ""},
       "Local path",
       "C:\\Quenvale\\veldrin.exe"},
      {"local, ansi only",
       {"C:\\Program Files\\Quenvale\\quengame.exe", false, "", ""},
       "Local path",
       "C:\\Program Files\\Quenvale\\quengame.exe"},
      {"base and suffix, unicode",
       {"C:\\Quenvale\\", true, "veldrin.exe", ""},
       "Local path",
       "C:\\Quenvale\\veldrin.exe"},
      // liblnk puts the separator between a base and a suffix that have none.
      {"base and suffix without separator",
       {"D:\\Apps", false, "Quenvale\\veldrin.exe", ""},
       "Local path",
       "D:\\Apps\\Quenvale\\veldrin.exe"},
      {"network share and suffix",
       {"", false, "Quenvale\\veldrin.exe", "\\\\SRV\\APPS"},
       "Network path",
       "\\\\SRV\\APPS\\Quenvale\\veldrin.exe"},
      {"network share alone", {"", true, "", "\\\\SRV\\APPS"}, "Network path", "\\\\SRV\\APPS"},
  };
  platform::testing::TestFolder tree;
  bool lnkinfo = haveTool("lnkinfo");
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = shellLink(c.contents);
    EXPECT_EQ(bytes, shellLink(c.contents)) << "not deterministic";
    const fs::path link = tree / "link.lnk";
    writeBytes(link, asText(bytes));
    Result<std::string> read = platform::shellLinkTarget(link);
    ASSERT_TRUE(read.isOk()) << read.status().message();
    EXPECT_EQ(*read, c.target);
    if (lnkinfo) {
      EXPECT_EQ(lnkinfoValue(link, c.label), c.target);
    }
  }
  if (!lnkinfo) GTEST_SKIP() << "lnkinfo (liblnk-utils) is not installed";
}

TEST(ShellLinkWriterTest, UnicodeStringsWinOverAnsiAndAnsiIsCodePage1252) {
  platform::testing::TestFolder tree;
  const fs::path link = tree / "link.lnk";
  // The ANSI copy of the base path changed behind the Unicode one: the Unicode one is read.
  std::string unicode = asText(shellLink({"C:\\Quenvale\\veldrin.exe", true, "", ""}));
  size_t ansi = unicode.find("C:\\Quenvale");
  ASSERT_NE(ansi, std::string::npos);
  writeBytes(link, platform::testing::withByte(unicode, ansi, 'E'));
  EXPECT_EQ(platform::shellLinkTarget(link).value(), "C:\\Quenvale\\veldrin.exe");
  // Beyond ASCII: the Unicode strings carry every letter, the ANSI ones those of code page 1252.
  static const struct {
    bool unicode;
    const char* target;
    const char* read;
  } kCases[] = {
      {true, "C:\\Caf\xC3\xA9\\\xE6\x97\xA5.exe", "C:\\Caf\xC3\xA9\\\xE6\x97\xA5.exe"},
      {false, "C:\\Caf\xC3\xA9\\\xE6\x97\xA5.exe", "C:\\Caf\xC3\xA9\\?.exe"},
  };
  for (const auto& c : kCases) {
    writeBytes(link, asText(shellLink({c.target, c.unicode, "", ""})));
    EXPECT_EQ(platform::shellLinkTarget(link).value(), c.read) << c.unicode;
  }
}

// Every cut, every flipped byte and every size field made huge gives a target or a reason.
TEST(ShellLinkWriterTest, DamagedShortcutsGiveAReasonAndNeverCrash) {
  platform::testing::TestFolder tree;
  const fs::path link = tree / "damaged.lnk";
  const std::string whole = asText(shellLink({"C:\\Quenvale\\", true, "veldrin.exe", ""}));
  auto readOne = [&](const std::string& bytes) {
    writeBytes(link, bytes);
    Result<std::string> read = platform::shellLinkTarget(link);
    if (!read) {
      EXPECT_FALSE(read.status().message().empty());
      return false;
    }
    return true;
  };
  EXPECT_FALSE(readOne("")) << "a zero-length file is no shortcut";
  EXPECT_FALSE(readOne(std::string(76, '\0'))) << "zeros are no shortcut";
  for (size_t length = 0; length < whole.size(); ++length) {
    SCOPED_TRACE("cut at " + std::to_string(length));
    readOne(platform::testing::cut(whole, length));
  }
  EXPECT_FALSE(readOne(platform::testing::cut(whole, 75))) << "a cut header is no shortcut";
  for (size_t at = 0; at < whole.size(); ++at) {
    SCOPED_TRACE("flipped byte " + std::to_string(at));
    readOne(platform::testing::withByte(whole, at, uint8_t(~uint8_t(whole[at]))));
  }
  // The sizes and offsets of the link info (at 76) and of its volume id (at 76 + 0x24).
  for (size_t at : {76u, 80u, 88u, 92u, 96u, 100u, 104u, 108u, 112u, 112u + 12u}) {
    for (uint32_t huge : {0xFFFFFFFFu, 0x7FFFFFFFu, 0x10000000u}) {
      SCOPED_TRACE("field at " + std::to_string(at) + " = " + std::to_string(huge));
      readOne(platform::testing::withLE32(whole, at, huge));
    }
  }
  // A link that claims far more than its bytes, then bytes far past its claims.
  readOne(whole + std::string(1 << 20, '\xFF'));
  // A shortcut followed by gigabytes (a sparse file) is read from its start, not whole.
  writeBytes(link, whole);
  fs::resize_file(link, uint64_t(8) << 30);
  EXPECT_EQ(platform::shellLinkTarget(link).value(), "C:\\Quenvale\\veldrin.exe");
}

TEST(ShellLinkWriterTest, WhatIsNoFileIsNotRead) {
  platform::testing::TestFolder tree;
  Result<std::string> missing = platform::shellLinkTarget(tree / "missing.lnk");
  ASSERT_FALSE(missing.isOk());
  EXPECT_EQ(missing.status().code(), StatusCode::kNotFound);
  // A pipe would block the reader until a writer came.
  const fs::path pipe = tree / "pipe.lnk";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  Result<std::string> fromPipe = platform::shellLinkTarget(pipe);
  ASSERT_FALSE(fromPipe.isOk());
  EXPECT_EQ(fromPipe.status().code(), StatusCode::kInvalidArgument);
  Result<std::string> folder = platform::shellLinkTarget(tree.folder("folder.lnk"));
  EXPECT_FALSE(folder.isOk());
}

}  // namespace
}  // namespace veldiag::sample
