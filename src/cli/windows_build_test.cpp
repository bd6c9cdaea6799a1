// veldiag.exe, the Windows build, run under Debian's wine64 beside the Linux build: one sample
// installation gives the same rows and CSV bytes in both, with and without repair; the tables one
// build writes open in the other; the probe reads the real Wine prefix's facts as the Linux build
// reads them from the prefix's files; the package and the upload reach the loopback servers; and
// a table another Windows program holds is not repaired.
//
// The Windows build is the one scripts/build-windows.sh makes (VELDIAG_WINDOWS_BUILD_DIR). Without
// it or without wine64 the tests are skipped, unless VELDIAG_REQUIRE_WINDOWS=1 (scripts/test.sh)
// makes that a failure.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/testing/veldiag_child.h"
#include "dbf/lock_layout.h"
#include "platform/posix/child_process.h"
#include "platform/testing/test_env.h"
#include "platform/testing/test_folder.h"
#include "sample/sample_installation.h"
#include "upload/testing/loopback_servers.h"

namespace veldiag::cli {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using platform::testing::readBytes;
using platform::testing::TestFolder;
using testing::ChildRun;
using testing::ChildSettings;
using testing::describe;
using testing::runVeldiag;

const fs::path kWindowsBuild = VELDIAG_WINDOWS_BUILD_DIR;
const fs::path kExe = kWindowsBuild / "src" / "cli" / "veldiag.exe";
const fs::path kHolder = kWindowsBuild / "src" / "cli" / "table_holder.exe";
const fs::path kWineRun = VELDIAG_WINE_RUN;
const fs::path kLoader = VELDIAG_WINE_LOADER;
// Made by the first run (wineboot): a fresh prefix, as a technician's Windows is a real one.
const fs::path kPrefix = VELDIAG_WINE_PREFIX;

// The reason the tests cannot run here, "" when they can.
std::string missingPart() {
  if (!fs::exists(kExe)) return kExe.string() + " is not built (scripts/build-windows.sh)";
  if (!fs::exists(kHolder)) return kHolder.string() + " is not built (scripts/build-windows.sh)";
  if (!fs::exists(kLoader)) return kLoader.string() + " is not installed (Debian's wine64)";
  return "";
}

#define SKIP_WITHOUT_WINDOWS_BUILD()                                              \
  do {                                                                            \
    if (const std::string missing = missingPart(); !missing.empty()) {            \
      const char* required = std::getenv("VELDIAG_REQUIRE_WINDOWS");              \
      if (required != nullptr && std::string(required) == "1") FAIL() << missing; \
      GTEST_SKIP() << missing;                                                    \
    }                                                                             \
  } while (false)

// The command that runs a Windows program under Wine, in the test prefix.
std::vector<std::string> underWine(const fs::path& program) {
  return {"/bin/bash", kWineRun.string(), kPrefix.string(), kLoader.string(), program.string()};
}

// veldiag.exe with args, as runVeldiag runs the Linux build.
// Wine reads the command line it is given in the locale's character set: UTF-8, as the tests'
// texts are.
ChildRun runExe(const std::vector<std::string>& args, ChildSettings settings = {}) {
  settings.command = underWine(kExe);
  settings.environment.insert(settings.environment.end(), {"LC_ALL=C.UTF-8", "LANG=C.UTF-8"});
  return runVeldiag(args, settings);
}

// A host path as the Windows build sees it (Wine's Z: drive is the host's root).
std::string windowsPath(const fs::path& path) { return sample::wineStylePath(fs::absolute(path)); }

// Every regular file below root, by its path relative to root, with its bytes.
std::map<std::string, std::string> filesBelow(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) {
      files[fs::relative(entry.path(), root).generic_string()] = readBytes(entry.path());
    }
  }
  return files;
}

// The names on which two trees differ: missing from one, or other bytes.
std::vector<std::string> differences(const std::map<std::string, std::string>& a,
                                     const std::map<std::string, std::string>& b) {
  std::vector<std::string> names;
  for (const auto& [name, bytes] : a) {
    auto other = b.find(name);
    if (other == b.end()) {
      names.push_back("only in the first: " + name);
    } else if (other->second != bytes) {
      names.push_back("differs: " + name);
    }
  }
  for (const auto& [name, bytes] : b) {
    if (!a.contains(name)) names.push_back("only in the second: " + name);
  }
  return names;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// The tables (.dbf, .cdx, .fpt) outside the package and backup folder.
std::map<std::string, std::string> tablesBelow(const fs::path& root) {
  std::map<std::string, std::string> tables;
  for (auto& [name, bytes] : filesBelow(root)) {
    const std::string ext = fs::path(name).extension().string();
    if (name.starts_with("DiagnosticInfo/")) continue;
    if (ext == ".dbf" || ext == ".cdx" || ext == ".fpt") tables[name] = std::move(bytes);
  }
  return tables;
}

// The same sample written by each build, then checked three times by each: without repair, with
// it, and again. The rows, the CSV bytes and the exit codes agree; so do the tables each build
// leaves; and every table one build rewrote passes the other build's verify.
TEST(WindowsBuild, ChecksGiveTheLinuxBuildsRowsBytesAndTables) {
  SKIP_WITHOUT_WINDOWS_BUILD();
  TestFolder folder;
  const fs::path linuxRoot = folder / "linux";
  const fs::path windowsRoot = folder / "windows";
  const ChildRun linuxSample = runVeldiag({"sample", "--damage", linuxRoot.string()});
  ASSERT_EQ(linuxSample.exitCode, 0) << describe(linuxSample);
  const ChildRun windowsSample = runExe({"sample", "--damage", windowsPath(windowsRoot)});
  ASSERT_EQ(windowsSample.exitCode, 0) << describe(windowsSample);
  // Every file alike but veldrin.ini, which names the databases folder by its full path.
  auto written = filesBelow(linuxRoot);
  auto writtenOnWindows = filesBelow(windowsRoot);
  written.erase("veldrin.ini");
  writtenOnWindows.erase("veldrin.ini");
  EXPECT_EQ(joined(differences(written, writtenOnWindows)), "") << "the samples differ";

  static const struct {
    const char* what;
    std::vector<std::string> args;
  } kRuns[] = {
      {"check", {"check", "--format", "csv"}},
      {"check --repair", {"check", "--repair", "--format", "csv"}},
      {"check after the repair", {"check", "--format", "csv"}},
  };
  for (const auto& r : kRuns) {
    SCOPED_TRACE(r.what);
    std::vector<std::string> linuxArgs = r.args;
    linuxArgs.insert(linuxArgs.end(), {"--install", linuxRoot.string()});
    std::vector<std::string> windowsArgs = r.args;
    windowsArgs.insert(windowsArgs.end(), {"--install", windowsPath(windowsRoot)});
    const ChildRun onLinux = runVeldiag(linuxArgs);
    const ChildRun onWindows = runExe(windowsArgs);
    EXPECT_EQ(onLinux.exitCode, 1) << describe(onLinux);
    EXPECT_EQ(onWindows.exitCode, onLinux.exitCode) << describe(onWindows);
    EXPECT_EQ(onWindows.out, onLinux.out) << "the CSV bytes differ";
    EXPECT_TRUE(
        onLinux.out.starts_with("\"Location\",\"Table Name\",\"Error\",\"Action Taken\"\r\n"))
        << onLinux.out;
  }
  const auto linuxTables = tablesBelow(linuxRoot);
  EXPECT_EQ(joined(differences(linuxTables, tablesBelow(windowsRoot))), "")
      << "the repaired tables differ";

  // Every table the repair rewrote (or the open rebuilt) opens in the other build and passes its
  // verify, the index's every tag included.
  std::vector<std::string> rewritten;
  for (const auto& [name, bytes] : linuxTables) {
    auto before = written.find(name);
    if (name.ends_with(".dbf") && (before == written.end() || before->second != bytes)) {
      rewritten.push_back(name);
    }
  }
  EXPECT_GE(rewritten.size(), 4u) << joined(rewritten);
  for (const std::string& name : rewritten) {
    SCOPED_TRACE(name);
    const ChildRun byLinux = runVeldiag({"table", "verify", (windowsRoot / name).string()});
    EXPECT_EQ(byLinux.exitCode, 0) << describe(byLinux);
    const ChildRun byWindows = runExe({"table", "verify", windowsPath(linuxRoot / name)});
    EXPECT_EQ(byWindows.exitCode, 0) << describe(byWindows);
    EXPECT_EQ(byWindows.out, byLinux.out);
  }
}

// An installation whose folder name is not ASCII (a school's "École José"): the Windows build
// takes it from its command line, checks and repairs the tables in it (indexes, backups and
// their manifests, the temporary files beside the tables) as the Linux build does.
TEST(WindowsBuild, AnInstallationFolderNamedBeyondAsciiIsCheckedAndRepairedAlike) {
  SKIP_WITHOUT_WINDOWS_BUILD();
  TestFolder folder;
  const fs::path linuxRoot = folder / "linux" /
                             "\xc3\x89"
                             "cole Jos\xc3\xa9";
  const fs::path windowsRoot = folder / "windows" /
                               "\xc3\x89"
                               "cole Jos\xc3\xa9";
  const ChildRun linuxSample = runVeldiag({"sample", "--damage", linuxRoot.string()});
  ASSERT_EQ(linuxSample.exitCode, 0) << describe(linuxSample);
  const ChildRun windowsSample = runExe({"sample", "--damage", windowsPath(windowsRoot)});
  ASSERT_EQ(windowsSample.exitCode, 0) << describe(windowsSample);
  for (const char* option : {"--repair", "--read-only"}) {
    SCOPED_TRACE(option);
    const ChildRun onLinux =
        runVeldiag({"check", option, "--format", "csv", "--install", linuxRoot.string()});
    const ChildRun onWindows =
        runExe({"check", option, "--format", "csv", "--install", windowsPath(windowsRoot)});
    EXPECT_EQ(onLinux.exitCode, 1) << describe(onLinux);
    EXPECT_EQ(onWindows.exitCode, onLinux.exitCode) << describe(onWindows);
    EXPECT_EQ(onWindows.out, onLinux.out);
  }
  EXPECT_EQ(joined(differences(tablesBelow(linuxRoot), tablesBelow(windowsRoot))), "");
  const ChildRun verified = runExe(
      {"table", "verify", windowsPath(windowsRoot / "Databases" / "Quenvale" / "users.dbf")});
  EXPECT_EQ(verified.exitCode, 0) << describe(verified);
}

// The probe in the real Wine prefix: veldiag.exe asks Windows (the registry through its calls,
// the system folder, the version resources), the Linux build reads the same prefix's files; the
// facts agree, and the OS version is the one Wine's own reg.exe reads from the registry.
TEST(WindowsBuild, ProbeReadsTheRealPrefixsFacts) {
  SKIP_WITHOUT_WINDOWS_BUILD();
  // The installation goes in the prefix's C: drive, written by the Windows build.
  const ChildRun warm = runExe({"--version"});  // makes the prefix on the first run
  ASSERT_EQ(warm.exitCode, 0) << describe(warm);
  const fs::path install = kPrefix / "drive_c" / "QuenvaleProbe";
  fs::remove_all(install);
  const ChildRun written = runExe({"sample", "C:\\QuenvaleProbe"});
  ASSERT_EQ(written.exitCode, 0) << describe(written);

  const std::vector<std::string> args{"probe", "--install", "C:\\QuenvaleProbe", "--format",
                                      "json"};
  const ChildRun onWindows = runExe(args);
  ChildSettings linuxSettings;
  linuxSettings.environment = {"WINEPREFIX=" + kPrefix.string()};
  const ChildRun onLinux = runVeldiag(args, linuxSettings);
  fs::remove_all(install);
  ASSERT_NE(onWindows.exitCode, 2) << describe(onWindows);
  ASSERT_NE(onLinux.exitCode, 2) << describe(onLinux);
  const Json fromWindows = Json::parse(onWindows.out, nullptr, false);
  const Json fromLinux = Json::parse(onLinux.out, nullptr, false);
  ASSERT_TRUE(fromWindows.is_object()) << onWindows.out;
  ASSERT_TRUE(fromLinux.is_object()) << onLinux.out;

  // The General Information labels: versions from the executables' resources, the OS version
  // from the registry, the installation type; the font and rights may differ between a Windows
  // process and a Linux one reading the files.
  ASSERT_EQ(fromWindows["general"].size(), 7u) << onWindows.out;
  for (size_t i : {0u, 1u, 5u, 6u}) {
    EXPECT_EQ(fromWindows["general"][i]["text"], fromLinux["general"][i]["text"]) << "label " << i;
  }
  EXPECT_EQ(fromWindows["general"][0]["text"], "6.2");
  EXPECT_EQ(fromWindows["general"][1]["text"], "3.1");
  EXPECT_EQ(fromWindows["host"]["product_view"], fromLinux["host"]["product_view"]);
  EXPECT_EQ(fromWindows["host"]["system_folder_windows"],
            fromLinux["host"]["system_folder_windows"]);
  EXPECT_EQ(fromWindows["folders"], fromLinux["folders"]);
  // Each component's presence, size and version as both read them.
  ASSERT_EQ(fromWindows["system_files"].size(), fromLinux["system_files"].size());
  for (size_t i = 0; i < fromWindows["system_files"].size(); ++i) {
    const Json& w = fromWindows["system_files"][i];
    const Json& l = fromLinux["system_files"][i];
    SCOPED_TRACE(w.value("file", ""));
    EXPECT_EQ(w.value("exists", false), l.value("exists", false));
    EXPECT_EQ(w.value("size", uint64_t{0}), l.value("size", uint64_t{0}));
    EXPECT_EQ(w.value("version", Json()), l.value("version", Json()));
    EXPECT_EQ(w["registered"].value("text", ""), l["registered"].value("text", ""));
  }

  // Wine's own reg.exe on the version the OS Version label is made of.
  ChildSettings regSettings;
  regSettings.command = underWine("reg");
  const ChildRun reg = runVeldiag(
      {"query", "HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion", "/v", "CurrentVersion"},
      regSettings);
  ASSERT_EQ(reg.exitCode, 0) << describe(reg);
  // "    CurrentVersion    REG_SZ    6.1"
  const size_t type = reg.out.find("REG_SZ");
  ASSERT_NE(type, std::string::npos) << reg.out;
  const size_t first = reg.out.find_first_not_of(" \t", type + 6);
  const std::string version =
      reg.out.substr(first, reg.out.find_first_of(" \t\r\n", first) - first);
  EXPECT_TRUE(fromWindows["host"].value("system", "").starts_with("Windows " + version + "."))
      << fromWindows["host"].dump() << "\n"
      << reg.out;
}

// The package of a sample installation built by veldiag.exe, then sent by it to the loopback FTP
// server and the web server's notification, as the Linux build sends it.
TEST(WindowsBuild, PackageAndUploadReachTheLoopbackServers) {
  SKIP_WITHOUT_WINDOWS_BUILD();
  TestFolder folder;
  const fs::path install = folder / "install";
  const ChildRun written = runVeldiag({"sample", install.string()});
  ASSERT_EQ(written.exitCode, 0) << describe(written);
  const ChildRun packaged = runExe({"package", "--install", windowsPath(install)});
  ASSERT_EQ(packaged.exitCode, 0) << describe(packaged);
  const fs::path zip = install / "DiagnosticInfo" / "DiagnosticInfo.zip";
  ASSERT_TRUE(fs::exists(zip)) << describe(packaged);
  ChildSettings unzip;
  unzip.command = {"/usr/bin/unzip", "-t", zip.string()};
  const ChildRun tested = runVeldiag({}, unzip);
  EXPECT_EQ(tested.exitCode, 0) << describe(tested);
  EXPECT_NE(tested.out.find("general.txt"), std::string::npos) << tested.out;
  EXPECT_NE(tested.out.find("manifest.txt"), std::string::npos) << tested.out;

  const std::string user = "quenvalec";
  const std::string password = "tarvel!507";
  upload::testing::FtpServer ftp(folder / "ftp", user, password);
  upload::testing::WebServer web(folder / "www");
  ASSERT_NE(ftp.port(), 0);
  ASSERT_NE(web.port(), 0);
  ChildSettings settings;
  settings.environment = {"VELDIAG_FTP_HOST=" + ftp.host(), "VELDIAG_WEB_HOST=" + web.host(),
                          "VELDIAG_FTP_USER=" + user, "VELDIAG_FTP_PASSWORD=" + password};
  const ChildRun sent = runExe({"upload", "--zip", windowsPath(zip), "--first", "Ann", "--last",
                                "Lee", "--email", "ann@school.org"},
                               settings);
  EXPECT_EQ(sent.exitCode, 0) << describe(sent);
  EXPECT_EQ(sent.out, "Upload complete!\n");
  EXPECT_EQ(readBytes(ftp.uploaded("Diagnostic_LeeAnn (ann@school.org).zip")), readBytes(zip));
  EXPECT_NE(web.notifyRecord(), "") << "the notification after the FTP upload";

  // Refused by FTP, the HTTP upload takes it.
  settings.environment.push_back("VELDIAG_FTP_PASSWORD=wrong");
  const ChildRun byWeb = runExe({"upload", "--zip", windowsPath(zip), "--first", "Ann", "--last",
                                 "Lee", "--email", "ann@school.org"},
                                settings);
  EXPECT_EQ(byWeb.exitCode, 0) << describe(byWeb);
  EXPECT_EQ(readBytes(web.uploadedFile()), readBytes(zip));
}

// The byte-range lock of one record as FoxPro-family engines take it while they change it.
dbf::LockRange firstRecordLock(const fs::path& table) {
  const std::string header = readBytes(table).substr(0, 32);
  const bool withIndex = (uint8_t(header[28]) & 0x01) != 0;
  const uint16_t headerLength = uint16_t(uint8_t(header[8]) | uint8_t(header[9]) << 8);
  const uint16_t recordLength = uint16_t(uint8_t(header[10]) | uint8_t(header[11]) << 8);
  return dbf::recordLock(withIndex, 1, headerLength, recordLength);
}

// A table another Windows program has open, one record locked, is not packed by a repairing
// check of veldiag.exe: its row says the table is in use and its files stay as they were.
TEST(WindowsBuild, RepairLeavesATableAnotherWindowsProgramHoldsAsItIs) {
  SKIP_WITHOUT_WINDOWS_BUILD();
  TestFolder folder;
  const fs::path install = folder / "install";
  const ChildRun written = runVeldiag({"sample", "--damage", install.string()});
  ASSERT_EQ(written.exitCode, 0) << describe(written);
  // The table with blank key rows, which the repair would pack, as the sample lists it.
  const std::string listed = "  blank-key-rows\t";
  const size_t at = written.out.find(listed);
  ASSERT_NE(at, std::string::npos) << written.out;
  const size_t from = at + listed.size();
  const fs::path exams = written.out.substr(from, written.out.find('\t', from) - from);
  ASSERT_FALSE(exams.empty());
  std::map<std::string, std::string> before;
  for (const char* ext : {".dbf", ".cdx", ".fpt"}) {
    const fs::path file = fs::path(exams).replace_extension(ext);
    if (fs::exists(file)) before[file.string()] = readBytes(file);
  }

  const dbf::LockRange lock = firstRecordLock(exams);
  std::vector<std::string> holderArgs = underWine(kHolder);
  holderArgs.insert(holderArgs.end(),
                    {windowsPath(exams), std::to_string(lock.offset), std::to_string(lock.length)});
  auto holder = platform::ChildProcess::spawn(
      holderArgs.front(), std::vector<std::string>(holderArgs.begin() + 1, holderArgs.end()));
  ASSERT_TRUE(holder.isOk()) << holder.status().toString();
  ASSERT_TRUE(holder->readLine().starts_with("holding"));

  const ChildRun run =
      runExe({"check", "--install", windowsPath(install), "--repair", "--format", "json"});
  EXPECT_EQ(run.exitCode, 1) << describe(run);
  EXPECT_EQ(holder->wait(), 0);
  const Json out = Json::parse(run.out, nullptr, false);
  ASSERT_TRUE(out.is_object()) << run.out;
  Json row;
  for (const Json& p : out.value("problems", Json::array())) {
    const std::string file = p.value("file", "");
    if (file.ends_with("\\exams.dbf") &&
        file.find(exams.parent_path().filename().string()) != std::string::npos) {
      row = p;
    }
  }
  ASSERT_TRUE(row.is_object()) << run.out;
  EXPECT_EQ(row.value("action", ""), "None") << row.dump();
  EXPECT_NE(row.value("fix_failure", "").find("in use by another program"), std::string::npos)
      << row.dump();
  for (const auto& [file, bytes] : before) {
    EXPECT_TRUE(readBytes(file) == bytes) << file << " changed";
  }
}

}  // namespace
}  // namespace veldiag::cli
