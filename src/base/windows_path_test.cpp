/*
 * Checks that parseWindowsPath and formatWindowsPath together give the canonical text of good
 * paths, and that bad text fails with the expected status code. It also checks that the length
 * limit includes its end and that appendComponents stops at the root of base.
 */
#include "base/windows_path.h"

#include <gtest/gtest.h>

namespace veldiag {
namespace {

// The long-path UNC case comes out as "\\srv\sh\a" because the rebuilt UNC text is parsed again.
TEST(WindowsPathTest, NormalisesGoodPaths) {
  static const struct {
    const char* name;
    std::string text;
    std::string expected;  // formatWindowsPath of the result
  } kCases[] = {
      {"plain drive path", R"(C:\Quenvale\Databases)", R"(C:\Quenvale\Databases)"},
      {"lower-case drive letter", R"(c:\QUENVALE\)", R"(C:\QUENVALE)"},
      {"doubled separators count as one", R"(C:\QUENVALE\\DATABASES\\)",
       R"(C:\QUENVALE\DATABASES)"},
      {"forward slashes", "C:/Quenvale/logs", R"(C:\Quenvale\logs)"},
      {"dot components dropped", R"(C:\a\.\b\.)", R"(C:\a\b)"},
      {"dot-dot removes one component", R"(C:\a\b\..\c)", R"(C:\a\c)"},
      {"dot-dot stops at the drive root", R"(C:\..\..\a)", R"(C:\a)"},
      {"dot-dot stops at the share root", R"(\\srv\share\..\..\x)", R"(\\srv\share\x)"},
      {"trailing dots and blanks cut", R"(C:\name. \file.txt.)", R"(C:\name\file.txt)"},
      {"drive root", R"(C:\)", R"(C:\)"},
      {"drive-relative", "C:data\\x", "C:data\\x"},
      {"rooted without drive", R"(\a\b)", R"(\a\b)"},
      {"relative keeps steps above", R"(..\..\a)", R"(..\..\a)"},
      {"relative steps cancel first", R"(a\..\..\b)", R"(..\b)"},
      {"UNC share root", R"(\\server\share)", R"(\\server\share)"},
      {"UNC with folders", R"(\\server\share\\Quenvale\)", R"(\\server\share\Quenvale)"},
      {"long-path prefix", R"(\\?\C:\a\b)", R"(C:\a\b)"},
      {"long-path UNC prefix", R"(\\?\UNC\srv\sh\a)", R"(\\srv\sh\a)"},
      {"high bytes kept", "C:\\caf\xE9", "C:\\caf\xE9"},
  };
  for (const auto& c : kCases) {
    auto parsed = parseWindowsPath(c.text);
    // ASSERT ends the test at the first failed parse, before the result is dereferenced.
    ASSERT_TRUE(parsed.isOk()) << c.name << ": " << parsed.status().toString();
    EXPECT_EQ(formatWindowsPath(*parsed), c.expected) << c.name;
  }
}

TEST(WindowsPathTest, RefusesBadText) {
  static const struct {
    const char* name;
    // The text is a std::string so the NUL case can carry its byte through a length-counted
    // constructor, where a plain literal would end at it. The long case is 3 + 32765 = 32768
    // characters, one past the limit.
    std::string text;
    StatusCode expected;
  } kCases[] = {
      {"empty", "", StatusCode::kInvalidArgument},
      {"NUL inside", std::string("C:\\a\0b", 6), StatusCode::kInvalidArgument},
      {"longer than 32767", "C:\\" + std::string(32765, 'a'), StatusCode::kInvalidArgument},
      {"UNC without share", R"(\\server)", StatusCode::kInvalidArgument},
      {"UNC without share, trailing separator", R"(\\server\)", StatusCode::kInvalidArgument},
      {"wildcard in a component", R"(C:\a\*.dbf)", StatusCode::kInvalidArgument},
      {"question mark", R"(C:\a?b)", StatusCode::kInvalidArgument},
      {"control character", "C:\\a\x01", StatusCode::kInvalidArgument},
      {"device path", R"(\\.\PhysicalDrive0)", StatusCode::kUnsupported},
  };
  for (const auto& c : kCases) {
    auto parsed = parseWindowsPath(c.text);
    // Each bad text must fail, and only then is its status code compared.
    ASSERT_FALSE(parsed.isOk()) << c.name;
    EXPECT_EQ(parsed.status().code(), c.expected) << c.name;
  }
}

TEST(WindowsPathTest, LengthLimitIsInclusive) {
  // 3 + 32764 = 32767 characters, the limit itself, is accepted, and one more "a" is refused.
  std::string longest = "C:\\" + std::string(kMaxWindowsPathLength - 3, 'a');
  EXPECT_TRUE(parseWindowsPath(longest).isOk());
  EXPECT_FALSE(parseWindowsPath(longest + "a").isOk());
}

TEST(WindowsPathTest, AppendComponentsNeverClimbsAboveBase) {
  std::vector<std::string> base{"a", "b"};
  // Five steps exceed the two components, so both are popped and only "x" remains.
  appendComponents(base, {"x"}, 5);
  EXPECT_EQ(base, (std::vector<std::string>{"x"}));
}

}  // namespace
}  // namespace veldiag
