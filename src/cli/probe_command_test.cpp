// Scenario: `WINEPREFIX=DIR veldiag probe` on the sample machine (`veldiag sample DIR --prefix`),
// as a technician runs it: the built binary runs as a child process with the prefix in its
// environment, and what it prints is held against what the sample machine was written with.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/text.h"
#include "cli/testing/veldiag_child.h"
#include "courses/marked_text.h"
#include "platform/testing/test_env.h"
#include "platform/testing/test_folder.h"
#include "sample/prefix_sample.h"

namespace veldiag::cli {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using testing::ChildRun;
using testing::ChildSettings;
using testing::describe;
using testing::runVeldiag;

// Runs the built veldiag with args and WINEPREFIX=prefix, stdout and stderr into files of
// scratch.
ChildRun runProbe(const fs::path& prefix, const std::vector<std::string>& args,
                  const fs::path& scratch) {
  ChildSettings settings;
  settings.environment = {"WINEPREFIX=" + prefix.string()};
  settings.outputFolder = scratch;
  return runVeldiag(args, settings);
}

class ProbeCommandTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_folder = new platform::testing::TestFolder();
    for (bool damage : {false, true}) {
      sample::PrefixSampleOptions o;
      o.prefixFolder = s_folder->path() / (damage ? "damaged" : "plain");
      o.installation.rows = 40;
      o.installation.today = std::chrono::year(2026) / 12 / 12;
      o.installation.cipherKey =
          courses::courseCipherKey(platform::testing::systemEnv().settings());
      o.damage = damage;
      auto report = sample::writePrefixSample(platform::testing::systemEnv(), o);
      ASSERT_TRUE(report.isOk()) << report.status().message();
      if (!damage) s_courses = report->installation.folders.courseFolders.size();
    }
  }
  static void TearDownTestSuite() { delete s_folder; }

  static fs::path prefix(bool damaged = false) {
    return s_folder->path() / (damaged ? "damaged" : "plain");
  }
  static ChildRun probe(const std::vector<std::string>& args, bool damaged = false) {
    return runProbe(prefix(damaged), args, s_folder->path());
  }
  static std::vector<std::string> installArgs(bool damaged = false) {
    return {"probe", "--install", (prefix(damaged) / "drive_c" / "Quenvale").string()};
  }
  static Json probeJson(bool damaged = false) {
    std::vector<std::string> args = installArgs(damaged);
    args.insert(args.end(), {"--format", "json"});
    ChildRun run = probe(args, damaged);
    EXPECT_TRUE(run.exitCode == 0 || run.exitCode == 1) << describe(run);
    Json j = Json::parse(run.out, nullptr, false);
    EXPECT_FALSE(j.is_discarded()) << describe(run);
    // The exit code says whether a tab would blink.
    if (!j.is_discarded()) {
      EXPECT_EQ(run.exitCode == 1, j.value("problem", false));
    }
    return j;
  }

  static inline platform::testing::TestFolder* s_folder = nullptr;
  static inline size_t s_courses = 0;
};

// The installation given as a host folder inside the prefix is probed as C:\Quenvale, the labels
// come in the window's order, and the exit code follows the tab flags.
TEST_F(ProbeCommandTest, ProbesTheInstallationThroughThePrefixDrives) {
  Json j = probeJson();
  EXPECT_EQ(j["installation"], "C:\\Quenvale");
  EXPECT_EQ(j["folders"]["program_location"]["text"], "C:\\Quenvale");
  ASSERT_EQ(j["general"].size(), 7u);
  ASSERT_EQ(j["tabs"].size(), 4u);

  ChildRun text = probe(installArgs());
  ASSERT_TRUE(text.exitCode == 0 || text.exitCode == 1) << describe(text);
  EXPECT_EQ(text.out.find('\033'), std::string::npos) << "no colour into a file";
  size_t at = 0;
  for (const char* label :
       {"General Information", "Veldrin Version:", "Quengame Version:", "Quenvale Font:",
        "Permission to System32:", "Admin Rights:", "OS Version:", "Installation Type:", "Folders",
        "Program Location:", "Database Location:", "Subject Locations:", "System Files"}) {
    at = text.out.find(label, at);
    ASSERT_NE(at, std::string::npos) << label << "\n" << describe(text);
  }
}

TEST_F(ProbeCommandTest, UsageErrorsExitTwo) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"probe", "--format", "xml"},
        std::vector<std::string>{"probe", "--no-such-option"}}) {
    ChildRun run = probe(args);
    EXPECT_EQ(run.exitCode, 2) << describe(run);
  }
}

// Every fact of the sample machine, as the window would show it. Needs the probe, the font
// check, the TrueType writer and discovery, not only the command.
TEST_F(ProbeCommandTest, ShowsWhatTheSampleMachineHolds) {
  Json j = probeJson();
  const Json& general = j["general"];
  ASSERT_EQ(general.size(), 7u);
  EXPECT_EQ(general[0]["text"], "6.2");
  EXPECT_EQ(general[1]["text"], "3.1");
  EXPECT_EQ(general[2]["text"], "OKAY");
  EXPECT_EQ(general[2]["colour"], "0,200,0");
  EXPECT_EQ(general[2]["substitute"], false);
  EXPECT_EQ(fs::path(general[2]["file"].get<std::string>()).filename(), "quenvale.ttf");
  EXPECT_EQ(general[3]["text"], "YES");  // the sample's system32 is ours to write
  const std::string admin = general[4]["text"];
  EXPECT_TRUE(admin == "YES" || admin == "NO") << admin;
  EXPECT_EQ(general[5]["text"], "WinXP/.NET Server");
  EXPECT_EQ(general[6]["text"], "LOCAL");
  EXPECT_EQ(general[6]["colour"], "0,0,200");

  EXPECT_EQ(j["folders"]["database_location"]["text"], "C:\\Quenvale\\Databases");
  EXPECT_EQ(j["folders"]["database_location"]["invalid"], false);
  EXPECT_EQ(j["folders"]["subject_locations"].size(), s_courses);

  const auto& plan = sample::prefixSystemFiles();
  const Json& files = j["system_files"];
  ASSERT_EQ(files.size(), plan.size());
  for (size_t i = 0; i < plan.size(); ++i) {
    SCOPED_TRACE(plan[i].name);
    const bool missing = plan[i].kind == sample::SystemFileKind::kMissing;
    EXPECT_EQ(files[i]["file"], plan[i].name);
    EXPECT_EQ(files[i]["exists"], !missing);
    const std::string registered = files[i]["registered"]["text"];
    if (plan[i].component) {
      EXPECT_EQ(registered, plan[i].kind == sample::SystemFileKind::kRegistering ? "YES" : "NO");
    } else {
      EXPECT_EQ(registered, "N\\A");
    }
    const fs::path host = prefix() / "drive_c/windows/system32" / toLower(plan[i].name);
    EXPECT_EQ(files[i]["size"].get<uint64_t>(), missing ? 0 : fs::file_size(host));
  }
  EXPECT_EQ(j["tabs"][0]["blinks"], admin == "NO");
  EXPECT_EQ(j["tabs"][1]["blinks"], false);
  EXPECT_EQ(j["tabs"][3]["blinks"], true);  // components missing, empty and not registering
  EXPECT_EQ(j["host"]["wine_prefix"], prefix().string());

  // The damaged machine's font measures too wide.
  Json damaged = probeJson(true);
  EXPECT_EQ(damaged["general"][2]["text"], "CORRUPT");
  EXPECT_EQ(damaged["general"][2]["fix_shown"], true);
  EXPECT_EQ(damaged["tabs"][0]["blinks"], true);
  EXPECT_GE(damaged["general"][2]["width_twips"].get<double>(), 1000.0);

  // Without --install: one installation is found; two are not picked off a terminal (exit 2,
  // naming --install).
  ChildRun found = probe({"probe", "--format", "json"});
  ASSERT_TRUE(found.exitCode == 0 || found.exitCode == 1) << describe(found);
  EXPECT_EQ(Json::parse(found.out, nullptr, false).value("installation", ""), "C:\\Quenvale");
  ChildRun two = probe({"probe"}, true);
  EXPECT_EQ(two.exitCode, 2) << describe(two);
  EXPECT_NE(two.err.find("--install"), std::string::npos) << describe(two);
}

}  // namespace
}  // namespace veldiag::cli
