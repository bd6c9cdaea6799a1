/*
 * Tests listFolder against a mapped Env over a temporary tree. The fixture fills folder Q with
 * names of mixed case, a dot-led file and folder, a read-only file, a subfolder and a name without
 * extension. The cases check mask selection, pattern matching, NTFS order, the facts each entry
 * carries, one identity shared by a name and a link to it, and the codes returned for missing
 * folders and empty text.
 */
#include "platform/folder_listing.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>

#include "platform/testing/test_env.h"
#include "platform/testing/test_folder.h"

namespace veldiag::platform {
namespace {

// Keeps only the names, in listing order, so whole listings compare as one vector.
std::vector<std::string> namesOf(const std::vector<FolderEntry>& entries) {
  std::vector<std::string> names;
  for (const auto& e : entries) names.push_back(e.name);
  return names;
}

class FolderListingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Created in an order unlike the expected one, so the host's order cannot pass by chance.
    m_tree.file("c/Q/zeta.txt");
    m_tree.file("c/Q/Alpha.TXT");
    m_tree.file("c/Q/beta.dbf");
    m_tree.file("c/Q/_under.txt");
    // The hidden-bit case lists .profile, so the Env reports dot-led names as hidden. .git shows
    // up in no case, because no case sets both the hidden and directory bits.
    m_tree.file("c/Q/.profile");
    m_tree.file("c/Q/readonly.txt");
    ::chmod((m_tree.path() / "c/Q/readonly.txt").c_str(), 0444);
    m_tree.folder("c/Q/Sub");
    m_tree.folder("c/Q/.git");
    m_tree.file("c/Q/noext");
    HostConfig config;
    config.drives['C'] = m_tree.path() / "c";
    m_host = testing::mappedEnv(config);
  }

  // A failed listing fails the test here and gives an empty vector.
  std::vector<std::string> list(const std::string& pattern, uint32_t mask) {
    auto entries = listFolder(*m_host, pattern, mask);
    EXPECT_TRUE(entries.isOk()) << pattern << ": " << entries.status().toString();
    return entries.isOk() ? namesOf(*entries) : std::vector<std::string>{};
  }

  testing::TestFolder m_tree;
  std::unique_ptr<PosixEnv> m_host;
};

TEST_F(FolderListingTest, MasksPatternsAndOrder) {
  using Names = std::vector<std::string>;
  static const struct {
    const char* name;
    const char* pattern;
    uint32_t mask;
    Names expected;
  } kCases[] = {
      {"normal files in NTFS order",
       R"(C:\q\*.*)",
       kMaskNormal,
       {"Alpha.TXT", "beta.dbf", "noext", "readonly.txt", "zeta.txt", "_under.txt"}},
      {"folders too, dots first",
       R"(C:\Q\*.*)",
       kMaskDirectory,
       {".", "..", "Alpha.TXT", "beta.dbf", "noext", "readonly.txt", "Sub", "zeta.txt",
        "_under.txt"}},
      {"star alone",
       R"(C:\Q\*)",
       kMaskDirectory,
       {".", "..", "Alpha.TXT", "beta.dbf", "noext", "readonly.txt", "Sub", "zeta.txt",
        "_under.txt"}},
      {"extension pattern skips the dots",
       R"(C:\Q\*.txt)",
       kMaskDirectory,
       {"Alpha.TXT", "readonly.txt", "zeta.txt", "_under.txt"}},
      {"hidden ones with the hidden bit",
       R"(C:\Q\*.*)",
       kAttributeHidden,
       {".profile", "Alpha.TXT", "beta.dbf", "noext", "readonly.txt", "zeta.txt", "_under.txt"}},
      {"folder ending in a separator lists all",
       R"(C:\Q\)",
       kMaskNormal,
       {"Alpha.TXT", "beta.dbf", "noext", "readonly.txt", "zeta.txt", "_under.txt"}},
      {"one name in other case", R"(C:\Q\ALPHA.txt)", kMaskNormal, {"Alpha.TXT"}},
      {"a folder name with mask 0 gives nothing", R"(C:\Q\sub)", kMaskNormal, {}},
      {"a folder name with mask 16", R"(C:\Q\sub)", kMaskDirectory, {"Sub"}},
      {"names without extension", R"(C:\Q\*.)", kMaskNormal, {"noext"}},
      {"drive root has no dots", R"(C:\*.*)", kMaskDirectory, {"Q"}},
      {"doubled separator", R"(C:\Q\\*.dbf)", kMaskNormal, {"beta.dbf"}},
  };
  for (const auto& c : kCases) EXPECT_EQ(list(c.pattern, c.mask), c.expected) << c.name;
}

TEST_F(FolderListingTest, EntriesCarryFacts) {
  auto entries = listFolder(*m_host, R"(C:\Q\*.*)", kMaskDirectory);
  ASSERT_TRUE(entries.isOk());
  for (const auto& e : *entries) {
    if (e.name == "readonly.txt") {
      EXPECT_EQ(e.attributes, kAttributeReadOnly);
    }
    if (e.name == "Sub") {
      EXPECT_EQ(e.attributes, kAttributeDirectory);
    }
    if (e.name == "beta.dbf") {
      EXPECT_EQ(e.length, 1u);
    }
  }
}

TEST_F(FolderListingTest, ANameAndALinkToItShareOneIdentity) {
  // Relative link targets resolve inside Q.
  std::filesystem::create_directory_symlink("Sub", m_tree.path() / "c/Q/Sub link");
  std::filesystem::create_symlink("beta.dbf", m_tree.path() / "c/Q/beta link.dbf");
  auto entries = listFolder(*m_host, R"(C:\Q\*.*)", kMaskDirectory);
  ASSERT_TRUE(entries.isOk());
  std::map<std::string, FileIdentity> identity;
  for (const auto& e : *entries) identity[e.name] = e.identity;
  // Identities follow links, so a link and its target compare equal.
  EXPECT_EQ(identity["Sub link"], identity["Sub"]);
  EXPECT_EQ(identity["beta link.dbf"], identity["beta.dbf"]);
  EXPECT_NE(identity["Sub"], identity["beta.dbf"]);
  auto facts = m_host->facts(R"(C:\Q\SUB)");
  ASSERT_TRUE(facts.isOk());
  EXPECT_EQ(facts->identity, identity["Sub"]);
  // Above the folder behind the link: the real folders that hold it, with their Windows names.
  auto above = m_host->foldersAbove(R"(C:\Q\Sub link)");
  ASSERT_GE(above.size(), 2u);
  EXPECT_EQ(above[0].windowsPath, R"(C:\Q)");
  EXPECT_EQ(above[1].windowsPath, R"(C:\)");
  EXPECT_EQ(above[0].identity, m_host->facts(R"(C:\Q)")->identity);
}

TEST_F(FolderListingTest, FailuresAreResults) {
  static const struct {
    const char* pattern;
    StatusCode expected;
  } kCases[] = {
      {R"(C:\missing\*.*)", StatusCode::kNotFound},
      {R"(R:\*.*)", StatusCode::kNotFound},
      {R"(C:\Q\zeta.txt\*.*)", StatusCode::kNotFound},
      {"", StatusCode::kInvalidArgument},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(listFolder(*m_host, c.pattern, 0).status().code(), c.expected) << c.pattern;
  }
}

TEST(FolderOrderTest, ByUpperCaseForm) {
  // "_" (0x5F) sorts after the letters in upper case, unlike in lower case.
  EXPECT_TRUE(comesBeforeInFolder("B", "_a"));
  EXPECT_TRUE(comesBeforeInFolder("abc", "ABD"));
  // "AB" is a prefix of "abc" in upper case, so the shorter name comes first.
  EXPECT_TRUE(comesBeforeInFolder("AB", "abc"));
  EXPECT_FALSE(comesBeforeInFolder("b", "A"));
}

TEST(SplitPatternTest, FolderAndName) {
  static const struct {
    const char* pattern;
    const char* folder;
    const char* name;
  } kCases[] = {
      {R"(C:\a\*.txt)", R"(C:\a\)", "*.txt"},
      {R"(C:\a\)", R"(C:\a\)", "*"},
      {"C:*.txt", "C:", "*.txt"},
      {"*.txt", "", "*.txt"},
  };
  for (const auto& c : kCases) {
    std::string folder, name;
    splitPattern(c.pattern, folder, name);
    EXPECT_EQ(folder, c.folder) << c.pattern;
    EXPECT_EQ(name, c.name) << c.pattern;
  }
}

}  // namespace
}  // namespace veldiag::platform
