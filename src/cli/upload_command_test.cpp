// `veldiag upload` run as a child against FTP and web servers started on loopback, with the
// settings file the build puts beside the executable.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/settings.h"
#include "cli/testing/veldiag_child.h"
#include "platform/testing/test_folder.h"
#include "upload/testing/loopback_servers.h"

namespace veldiag::cli {
namespace {

using platform::testing::readBytes;
using platform::testing::TestFolder;
using testing::describe;
using testing::runVeldiag;
using upload::testing::closedPort;
using upload::testing::FtpServer;
using upload::testing::WebServer;

// The FTP account of the settings file beside the built veldiag.
Settings shippedSettings() {
  // The lookup lambda answers std::nullopt for every name, so the account read here is the file's
  // own and not one the test's environment gives.
  return Settings(readBytes(VELDIAG_SETTINGS_FILE),
                  [](const std::string&) { return std::nullopt; });
}

// Loopback address text with the port closedPort gives; both servers point here in the "both
// servers down" case.
std::string closedHost() { return "127.0.0.1:" + std::to_string(closedPort()); }

// Each case gives a sender the form refuses; the run must stop with exit 2, the form's messages on
// stderr and nothing on stdout.
TEST(UploadCommandTest, InvalidSenderIsAUsageError) {
  static const struct {
    const char* name;
    std::vector<std::string> args;
    std::string err;
  } kCases[] = {
      {"names empty",
       {"--first", "", "--last", "", "--email", "a@b.c"},
       "First Name cannot be empty.\nLast Name cannot be empty.\n"},
      {"address without dot",
       {"--first", "Ann", "--last", "Lee", "--email", "ann@school"},
       "Email must be in the format: yourname@yourschool.com\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // The --zip path does not exist, yet only the sender messages appear: runUpload checks the
    // sender before it looks at the package.
    std::vector<std::string> args{"upload", "--zip", "/nonexistent.zip"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    testing::ChildRun run = runVeldiag(args);
    EXPECT_EQ(run.exitCode, 2) << describe(run);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.out, "");
  }
}

// One FTP server with the shipped account and one web server serve both cases. The wrong-password
// case must still exit 0, with the HTTP upload after the refused login.
TEST(UploadCommandTest, SendsWithTheShippedAccount) {
  const Settings shipped = shippedSettings();
  ASSERT_TRUE(shipped.has("ftp_user"));
  TestFolder folder;
  const auto zip = folder.file("DiagnosticInfo.zip", std::string(200000, 'z'));
  FtpServer ftp(folder / "ftp", shipped.get("ftp_user"), shipped.get("ftp_password"));
  WebServer web(folder / "www");
  ASSERT_NE(ftp.port(), 0);
  ASSERT_NE(web.port(), 0);
  // "Lee & Co" keeps an ampersand and spaces in the last name, which then appear unchanged in the
  // uploaded file's name.
  const std::vector<std::string> sender{"--first",  "Ann",     "--last",
                                        "Lee & Co", "--email", "ann@school.org"};
  static const struct {
    const char* name;
    bool wrongPassword;
    std::string err;
  } kCases[] = {
      {"by FTP", false, "Status: Uploading...\nUpload Complete.\n"},
      {"by HTTP after a refused login", true,
       "Status: Uploading...\nFailed to Upload. Using new method...\n"
       "(Blocked) Uploading... (HTTP)\nDone.\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args{"upload", "--zip", zip.string()};
    args.insert(args.end(), sender.begin(), sender.end());
    testing::ChildSettings settings;
    // These values take the place of the test's own variables of those names in the child's
    // environment.
    settings.environment = {"VELDIAG_FTP_HOST=" + ftp.host(), "VELDIAG_WEB_HOST=" + web.host()};
    // A later VELDIAG_FTP_PASSWORD in the list overrides the shipped one, so the FTP login is
    // refused.
    if (c.wrongPassword) settings.environment.push_back("VELDIAG_FTP_PASSWORD=wrong");
    testing::ChildRun run = runVeldiag(args, settings);
    EXPECT_EQ(run.exitCode, 0) << describe(run);
    EXPECT_EQ(run.out, "Upload complete!\n");
    EXPECT_EQ(run.err, c.err);
  }
  EXPECT_EQ(readBytes(ftp.uploaded("Diagnostic_Lee & CoAnn (ann@school.org).zip")), readBytes(zip));
  EXPECT_EQ(readBytes(web.uploadedFile()), readBytes(zip));
  // Sending does not remove the package.
  EXPECT_TRUE(std::filesystem::exists(zip));
}

// Without --zip the package is built from the installation found, as `veldiag package` builds
// it, and that zip is what arrives.
TEST(UploadCommandTest, WithoutAZipTheInstallationsPackageIsSent) {
  const Settings shipped = shippedSettings();
  TestFolder folder;
  const std::filesystem::path machine = folder / "machine";
  // The sample installation is written as a Wine prefix under machine, which WINEPREFIX then names
  // for the upload run.
  testing::ChildRun written = runVeldiag({"sample", machine.string(), "--prefix"});
  ASSERT_EQ(written.exitCode, 0) << describe(written);
  // TMPDIR points here, so the folder must exist before the child runs.
  std::filesystem::create_directories(folder / "tmp");
  FtpServer ftp(folder / "ftp", shipped.get("ftp_user"), shipped.get("ftp_password"));
  WebServer web(folder / "www");  // the notification after the FTP upload
  ASSERT_NE(ftp.port(), 0);
  ASSERT_NE(web.port(), 0);
  testing::ChildSettings settings;
  settings.environment = {"WINEPREFIX=" + machine.string(), "TMPDIR=" + (folder / "tmp").string(),
                          "VELDIAG_FTP_HOST=" + ftp.host(), "VELDIAG_WEB_HOST=" + web.host()};
  testing::ChildRun run = runVeldiag(
      {"upload", "--first", "Ann", "--last", "Lee", "--email", "ann@school.org"}, settings);
  EXPECT_EQ(run.exitCode, 0) << describe(run);
  const std::string zip =
      readBytes(machine / "drive_c" / "Quenvale" / "DiagnosticInfo" / "DiagnosticInfo.zip");
  // "PK" opens every zip file, so a real archive was built rather than copied.
  EXPECT_EQ(zip.substr(0, 2), "PK");
  // The package built inside the installation is what reached the FTP server, byte for byte.
  EXPECT_EQ(readBytes(ftp.uploaded("Diagnostic_LeeAnn (ann@school.org).zip")), zip);
}

// Both cases must give exit 1, the e-mail instruction with the package's folder on stdout, and the
// package left as it was.
TEST(UploadCommandTest, NothingReachedGivesTheEmailInstruction) {
  TestFolder folder;
  const auto zip = folder.file("pkg/DiagnosticInfo.zip", "PK");
  static const struct {
    const char* name;
    std::vector<std::string> environment;
  } kCases[] = {
      {"both servers down",
       {"VELDIAG_FTP_HOST=" + closedHost(), "VELDIAG_WEB_HOST=" + closedHost(),
        "VELDIAG_SUPPORT_EMAIL=help@vendor.test"}},
      // The shipped hosts are under .invalid: an unconfigured copy sends nothing anywhere.
      {"shipped hosts", {"VELDIAG_SUPPORT_EMAIL=help@vendor.test"}},
  };
  // Used to check that the FTP password never appears in the child's stderr.
  const std::string password = shippedSettings().get("ftp_password");
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    testing::ChildSettings settings;
    // With no host variables, the second case uses the hosts from the settings file beside the
    // executable.
    settings.environment = c.environment;
    testing::ChildRun run = runVeldiag({"upload", "--zip", zip.string(), "--first", "Ann", "--last",
                                        "Lee", "--email", "ann@school.org"},
                                       settings);
    EXPECT_EQ(run.exitCode, 1) << describe(run);
    EXPECT_EQ(run.out,
              "The program could not send diagnostic information to Quenvale.\n\n"
              "Please attach the file \"Diagnostic Info.zip\" to an e-mail and send it "
              "help@vendor.test\n\n"
              "The folder containing this file will be opened when you click \"OK\"\n\n"
              "The file DiagnosticInfo.zip is in the folder:\n" +
                  (folder / "pkg").string() + "\n");
    // The fallback message shows the FTP attempt failed before the HTTP one was tried.
    EXPECT_NE(run.err.find("Failed to Upload. Using new method..."), std::string::npos);
    EXPECT_EQ(run.err.find(password), std::string::npos);
    EXPECT_EQ(readBytes(zip), "PK");
  }
}

}  // namespace
}  // namespace veldiag::cli
