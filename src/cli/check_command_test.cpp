// Scenario: `veldiag check` as a user runs it. The built binary runs as a child process over small
// sample installations; its exit code, its rows and its summary are compared with what the
// diagnosis gives in this process for an identical copy, since the command line must show the
// very rows the window shows. The clean and the damaged installation are written once for the
// suite; a test that lets the check change files works on a copy.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/text.h"
#include "cli/testing/veldiag_child.h"
#include "courses/marked_text.h"
#include "dbf/engine.h"
#include "dbf/testing/holding_process.h"
#include "diagnosis/check_installation.h"
#include "diagnosis/grid_csv.h"
#include "diagnosis/problem_row.h"
#include "diagnosis/table_checks.h"
#include "fileaccess/installation.h"
#include "platform/testing/test_env.h"
#include "platform/testing/test_folder.h"
#include "sample/sample_installation.h"
#include "sample/shell_link_writer.h"

namespace veldiag::cli {
namespace {

namespace fs = std::filesystem;
using diagnosis::GridRow;
using diagnosis::TableProblem;
using sample::DamageKind;
using Json = nlohmann::json;
using platform::testing::readBytes;
using platform::testing::systemEnv;
using testing::ChildRun;
using testing::ChildSettings;
using testing::describe;
using testing::runVeldiag;

// ---- The check in this process ------------------------------------------------------------

// One run of the check over the installation in this process, through the core's entry the
// command calls.
std::vector<TableProblem> diagnoseInProcess(const fs::path& install, bool autoRepair,
                                            bool readOnly) {
  // The two flags stand for the child's --repair and --read-only, and the tests set both sides of
  // a comparison from the same case so the command and this process diagnose under the same
  // settings.
  diagnosis::CheckOptions options;
  options.repair = autoRepair;
  options.readOnly = readOnly;
  // The installation is given as the Windows form of its absolute path. That makes each problem's
  // FilePath the same text the command's JSON puts under "file", which is what lets the read-only
  // test key both sides by it.
  auto report =
      diagnosis::checkInstallation(fileaccess::Installation::atAppPath(
                                       systemEnv().toWindows(fs::absolute(install)), systemEnv()),
                                   options);
  // A failed check adds a failure but does not abort. The empty list it then returns makes the
  // caller's own comparisons fail visibly, and a loop over cases can go on to its next case.
  EXPECT_TRUE(report.isOk()) << report.status().message();
  return report.isOk() ? report.value().problems : std::vector<TableProblem>{};
}

// The grid the window shows for these problems, header first.
std::vector<GridRow> windowGrid(const std::vector<TableProblem>& problems) {
  // Row 0 is always the header built from kProblemHeaders. That is why callers demand more than
  // one row before they count any problem as shown.
  std::vector<GridRow> rows{
      GridRow(std::begin(diagnosis::kProblemHeaders), std::end(diagnosis::kProblemHeaders))};
  for (const TableProblem& p : problems) {
    // Problems whose message is kIgnoreText get no row, exactly as the command's CSV omits them.
    // Without this skip the CSV comparison would fail for the damaged sample, which plants such a
    // copy.
    if (p.Message == diagnosis::kIgnoreText) continue;
    // MakeProblemRow turns the raw fields into the four display cells. They are pushed in header
    // order: location, table name, error, action taken. Row[3] is therefore the action cell that
    // later tests count.
    diagnosis::ProblemRow row =
        diagnosis::MakeProblemRow(p.FilePath, p.TableName, p.Message, p.Repair, p.Critical);
    rows.push_back({row.Location, row.TableName, row.Error, row.ActionTaken});
  }
  return rows;
}

// ---- Reading the output -------------------------------------------------------------------

// One line of the product's CSV: every cell in double quotes, none inside; nullopt otherwise.
std::optional<GridRow> parseCsvLine(std::string_view line) {
  // Cells collect in order. A line that breaks the strict quoting yields nullopt rather than a
  // partial row.
  GridRow cells;
  size_t at = 0;
  while (true) {
    // Each cell must open with a quote, so an empty line or a trailing comma (which leaves at ==
    // size here) both return nullopt.
    if (at >= line.size() || line[at] != '"') return std::nullopt;
    // The cell closes at the very next quote, which is why no cell may contain one. For example
    // `"a""b"` would close after a and then fail at the comma check.
    size_t close = line.find('"', at + 1);
    if (close == std::string_view::npos) return std::nullopt;
    cells.emplace_back(line.substr(at + 1, close - at - 1));
    at = close + 1;
    // Ending right after a closing quote finishes the row. For example `"x","y"` gives {x, y}.
    if (at == line.size()) return cells;
    // Anything other than a comma between cells, such as a space, rejects the whole line.
    if (line[at] != ',') return std::nullopt;
    ++at;
  }
}

// The lines of text cut at every CR LF; the text must end in one.
std::vector<std::string> crlfLines(const std::string& text) {
  // Splitting demands CR LF exactly; a lone LF stays inside its line, so the CSV test's own LF
  // check is what catches it.
  std::vector<std::string> lines;
  size_t at = 0;
  // Empty text yields no lines and no failure.
  while (at < text.size()) {
    size_t end = text.find("\r\n", at);
    if (end == std::string::npos) {
      // Text after the last CR LF means the output did not end in one. That tail is reported and
      // dropped. For example "a\r\nb" gives {a} and one failure.
      ADD_FAILURE() << "text does not end in CR LF: " << text.substr(at);
      break;
    }
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

// Cuts the product's CSV into CR LF lines and parses each as a quoted row. A line that does not
// parse is reported and skipped, so the result can be short while the caller's own assertions
// still run.
std::vector<GridRow> parseCsv(const std::string& text) {
  std::vector<GridRow> rows;
  for (const std::string& line : crlfLines(text)) {
    std::optional<GridRow> row = parseCsvLine(line);
    if (!row) {
      ADD_FAILURE() << "not a quoted CSV line: " << line;
      continue;
    }
    rows.push_back(*row);
  }
  return rows;
}

// Splits at LF with getline, so text ending in LF gives no empty last line. A final line without
// LF is still returned, and empty text gives none.
std::vector<std::string> textLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // Dropping a trailing CR lets the same split read output written with either line end.
    if (!line.empty() && line.back() == '\r') line.pop_back();  // a terminal's line ends
    lines.push_back(line);
  }
  return lines;
}

// The text command's last line, parsed into its parts.
struct Summary {
  // Set only when the line began with the "Cancelled: " prefix.
  bool cancelled = false;
  // Each count starts at -1 so a field that was never parsed cannot pass for a real zero.
  int tables = -1, problems = -1, critical = -1, repaired = -1, backups = -1;
  std::string backupFolder;  // after " in ", when backups were written
};

// "[Cancelled: ]T tables checked, P problems, C critical, R repaired, B backups written[ in F]"
std::optional<Summary> parseSummary(std::string line) {
  // The prefix is stripped first so the numbers below always start at index 0.
  Summary s;
  const std::string cancelled = "Cancelled: ";
  if (line.starts_with(cancelled)) {
    s.cancelled = true;
    line.erase(0, cancelled.size());
  }
  // The first " backups written" splits the line: the counts lie before it and the optional folder
  // after it.
  size_t in = line.find(" backups written");
  if (in == std::string::npos) return std::nullopt;
  std::string rest = line.substr(in + std::string(" backups written").size());
  if (!rest.empty()) {
    // Whatever follows must be " in " plus at least one character; a bare " in " (size 4) or any
    // other tail is rejected.
    if (!rest.starts_with(" in ") || rest.size() == 4) return std::nullopt;
    s.backupFolder = rest.substr(4);
  }
  // Cutting at the marker leaves only "T tables checked, P problems, C critical, R repaired, B".
  // The last count then has to end the text, which is why its word is empty.
  line.erase(in);
  // Pointers let one loop fill the five fields in the order the words appear.
  int* counts[] = {&s.tables, &s.problems, &s.critical, &s.repaired, &s.backups};
  const char* const kWords[] = {" tables checked, ", " problems, ", " critical, ", " repaired, ",
                                ""};
  // Trace "12 tables checked, 3 problems, 1 critical, 2 repaired, 2". It gives tables 12, problems
  // 3, critical 1, repaired 2 and backups 2, and at ends at the line's size.
  size_t at = 0;
  for (size_t i = 0; i < std::size(counts); ++i) {
    size_t digits = at;
    while (digits < line.size() && std::isdigit(static_cast<unsigned char>(line[digits]))) ++digits;
    // A count with no digits, a minus sign included, fails the parse.
    if (digits == at) return std::nullopt;
    *counts[i] = std::stoi(line.substr(at, digits - at));
    std::string_view word = kWords[i];
    // compare past the end of line yields nonzero, so a truncated word also rejects the line.
    if (line.compare(digits, word.size(), word) != 0) return std::nullopt;
    at = digits + word.size();
  }
  // Any text left after the backups count, such as a stray suffix, fails the whole summary.
  if (at != line.size()) return std::nullopt;
  return s;
}

// ---- The installations --------------------------------------------------------------------

// The .dbf files the check walks: below the database folder, hidden files and folders left out.
int walkedTableCount(const fs::path& install) {
  // Serves as the expected tables_checked of a run, so it must be taken before a writing run
  // removes any table.
  int count = 0;
  const fs::path databases = install / "Databases" / "Quenvale";
  // The iterator is built with default options, so it does not descend into symlinked folders.
  // That is why the link test can count on the copy without links.
  for (auto it = fs::recursive_directory_iterator(databases); it != fs::end(it); ++it) {
    // A hidden folder is skipped together with all it holds. For a hidden file, disabling
    // recursion has no effect, and the continue alone leaves it uncounted.
    if (it->path().filename().string().starts_with(".")) {
      it.disable_recursion_pending();
      continue;
    }
    // The extension test ignores case, so USERS.DBF counts just like users.dbf.
    if (it->is_regular_file() && equalsIgnoreCase(it->path().extension().string(), ".dbf")) {
      ++count;
    }
  }
  return count;
}

// Backups and repair manifests go here. Summaries compare their backup_root and backup folder text
// against the Windows form of this path.
fs::path backupFolderOf(const fs::path& install) { return install / "DiagnosticInfo" / "Backup"; }

// Repair manifests on disk: one per backup a check wrote.
int manifestCount(const fs::path& install) {
  // Compared with the summary's backups count, since each backup a check writes leaves one
  // manifest.
  int count = 0;
  std::error_code ec;
  // The error_code overload keeps a missing folder from throwing; no folder means no backups, so
  // the result is 0.
  if (!fs::is_directory(backupFolderOf(install), ec)) return 0;
  for (const auto& entry : fs::recursive_directory_iterator(backupFolderOf(install))) {
    // Manifests are matched by name suffix at any depth below the folder, stamped subfolders
    // included.
    if (entry.is_regular_file() && entry.path().filename().string().ends_with(".repair.json")) {
      ++count;
    }
  }
  return count;
}

// Everything a write could change: each entry's kind, bytes and last-write time.
struct EntryState {
  // The entry kind is kept so that a file replaced by a folder of the same name counts as changed.
  bool isFolder = false;
  // Stays empty for folders; for files it holds the whole content.
  std::string bytes;
  // A rewrite with identical bytes still shows here as a different time.
  fs::file_time_type written;
  // Defaulted equality compares kind, bytes and time together.
  bool operator==(const EntryState&) const = default;
};

// Records every entry below root, keyed by its path relative to root. Comparing two snapshots with
// differences() then proves whether a run touched anything.
std::map<std::string, EntryState> snapshot(const fs::path& root) {
  std::map<std::string, EntryState> entries;
  // The root itself is stored under the key "", so a file created or removed directly in it also
  // shows as a changed time on "".
  entries[""] = {true, "", fs::last_write_time(root)};
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    EntryState state{entry.is_directory(), "", fs::last_write_time(entry.path())};
    // Only files are read. Bytes are loaded whole, which suits the small sample installations.
    if (!state.isFolder) state.bytes = readBytes(entry.path());
    // The map is ordered by relative path, so any difference report lists paths in a stable order.
    entries[fs::relative(entry.path(), root).string()] = std::move(state);
  }
  return entries;
}

// Returns "" only when both snapshots hold the same paths with the same kind, bytes and times.
// Otherwise it gives one line per path that differs.
std::string differences(const std::map<std::string, EntryState>& before,
                        const std::map<std::string, EntryState>& after) {
  std::string text;
  for (const auto& [path, state] : before) {
    auto found = after.find(path);
    // A path present before and missing after was removed by the run.
    if (found == after.end()) {
      text += "gone: " + path + "\n";
    } else if (found->second.isFolder != state.isFolder || found->second.bytes != state.bytes) {
      text += "changed: " + path + "\n";
    } else if (found->second.written != state.written) {
      text += "written: " + path + "\n";
    }
  }
  // A second pass finds paths only the run created, such as backups or manifests.
  for (const auto& [path, state] : after) {
    if (!before.count(path)) text += "new: " + path + "\n";
  }
  return text;
}

// Gives every test one suite-wide folder and two sample installations, clean and damaged, which
// are written on first use. Tests that let a run write call copyOf and work on the copy. machine()
// and machineEnvironment() build a prefix for tests that let the command find the installation
// itself.
class CheckCommandTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // One folder for the whole suite; every installation, copy and machine of the tests lies below
    // s_root.
    s_folder = new platform::testing::TestFolder(platform::testing::TestFolder::Backing::kMemory);
    s_root = s_folder->path();
  }
  static void TearDownTestSuite() {
    // The samples are freed before the folder they live in.
    delete s_clean;
    delete s_damaged;
    // The pointers are reset so a later suite start in the same process would write fresh samples.
    s_clean = s_damaged = nullptr;
    delete s_folder;
  }

  // Written at first use: each test runs in a process of its own under CTest.
  static const sample::SampleReport& clean() { return written(s_clean, "clean", false); }
  // Same settings as clean() except that damage is planted, so both samples share their layout.
  static const sample::SampleReport& damaged() { return written(s_damaged, "damaged", true); }

  // The report's blankFolder lies two levels below the installation folder. copyOf and the mapping
  // of planted paths into copies both rely on that depth.
  static fs::path installOf(const sample::SampleReport& report) {
    return report.folders.blankFolder.parent_path().parent_path();
  }

  // A fresh copy of the installation, for a run that may change it.
  static fs::path copyOf(const sample::SampleReport& report, const std::string& name) {
    // Copies are named by the caller, and each name must be unique within a test so cases do not
    // share a folder.
    const fs::path to = s_root / name;
    // Any earlier folder of that name is removed, so the copy always starts from the sample as
    // written.
    fs::remove_all(to);
    // The shared sample itself is never written to by a run that may change files.
    fs::copy(installOf(report), to, fs::copy_options::recursive);
    return to;
  }

  // Returns the first planted entry of that kind from the damaged sample.
  static const sample::PlantedDamage& planted(DamageKind kind) {
    for (const auto& d : damaged().damage) {
      if (d.kind == kind) return d;
    }
    // Asking for a kind the sample did not plant throws, which gtest reports as a failure of the
    // test.
    throw std::logic_error("damage kind not planted");
  }

  // The run's problems as the command line's JSON gives them.
  static Json parseJson(const ChildRun& run) {
    // With no callback and exceptions turned off, text that is not JSON yields a discarded value
    // instead of throwing. The next line reports that value together with the child's output.
    Json json = Json::parse(run.out, nullptr, false);
    EXPECT_FALSE(json.is_discarded()) << describe(run);
    // Each JSON run must carry both a problems array and a summary; later lookups use value()
    // defaults, so a missing key shows as a failed comparison.
    EXPECT_TRUE(json.is_object() && json.contains("problems") && json.contains("summary"))
        << describe(run);
    return json;
  }

  // A Wine-prefix-shaped machine below the suite's folder: dosdevices/c: linking drive_c and a
  // home folder; no installation and no desktops yet.
  static fs::path machine(const std::string& name) {
    // Any earlier prefix of that name is removed, so the prefix starts empty.
    const fs::path prefix = s_root / ("machine_" + name);
    fs::remove_all(prefix);
    fs::create_directories(prefix / "dosdevices");
    fs::create_directories(prefix / "drive_c");
    fs::create_directories(prefix / "home");
    // The link target is relative, so dosdevices/c: resolves to drive_c wherever the suite folder
    // lies.
    fs::create_directory_symlink("../drive_c", prefix / "dosdevices" / "c:");
    return prefix;
  }
  // What makes the child see that machine, and only it.
  static std::vector<std::string> machineEnvironment(const fs::path& prefix) {
    // USER=tester matches the "drive_c/users/tester/Desktop" path the discovery test expects in
    // its messages. HOME and the desktop folder point inside the prefix, so nothing outside it is
    // searched.
    return {"WINEPREFIX=" + prefix.string(), "USER=tester", "HOME=" + (prefix / "home").string(),
            "XDG_DESKTOP_DIR=" + (prefix / "home" / "Desktop").string()};
  }

  // Owned by the suite: created in SetUpTestSuite and deleted in TearDownTestSuite.
  static inline platform::testing::TestFolder* s_folder = nullptr;
  static inline fs::path s_root;  // every installation of the suite lies below it

 private:
  // Writes the sample into its slot on the first call and returns the same report afterwards.
  static const sample::SampleReport& written(sample::SampleReport*& slot, const std::string& name,
                                             bool damage) {
    // Lazy writing means a test that uses only the clean sample never pays for the damaged one.
    if (slot == nullptr) {
      sample::SampleOptions o;
      o.installFolder = s_root / name;
      // A fixed row count, seed and date give the same tables on every write of the sample.
      o.rows = 60;
      o.seed = 11;
      o.plantDamage = damage;
      o.today = std::chrono::year(2026) / 12 / 12;
      // The course cipher key comes from the same settings systemEnv() carries, so the sample's
      // marked text matches what the command reads.
      o.cipherKey = courses::courseCipherKey(systemEnv().settings());
      auto report = sample::writeSampleInstallation(systemEnv(), o);
      EXPECT_TRUE(report.isOk()) << report.status().message();
      // A failed write still fills the slot with an empty report, so the failure is reported once
      // and later calls do not write again.
      slot = new sample::SampleReport(report.isOk() ? std::move(*report) : sample::SampleReport{});
    }
    return *slot;
  }

  static inline sample::SampleReport* s_clean = nullptr;
  static inline sample::SampleReport* s_damaged = nullptr;
};

// Overwrites the whole file with the given bytes, truncating any longer old content.
void writeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
}

// Edits three tables of a clean copy in ways that differ only in header detail. A read-only run
// must plan a rebuild for the one with the bad field type alone, and a writing run must rebuild it
// while leaving the other two byte for byte.
TEST_F(CheckCommandTest, TablesFoxProOpensAreLeftAloneAndOnesItRefusesAreRebuilt) {
  const fs::path install = copyOf(clean(), "fidelity");
  const fs::path brand = install / "Databases" / "Quenvale";
  // users: 0x0D 0x00 after its 4 descriptors, header length 162 as dBASE III-convention writers
  // make it.
  std::string users = readBytes(brand / "users.dbf");
  // Byte 8 holds the low byte of the header length, and 161 is the value the sample writes for
  // users.
  ASSERT_EQ(uint8_t(users[8]), 161);
  // One zero byte inserted at offset 161 lengthens the header by one, and the length byte below is
  // raised to match. Record data therefore starts where the header says.
  users.insert(161, 1, '\0');
  users[8] = char(162);
  writeFile(brand / "users.dbf", users);
  // userpermissions: 0x07 in the reserved byte 18 of every descriptor of a FoxPro 2.x table.
  std::string permissions = readBytes(brand / "userpermissions.dbf");
  // Byte 0 is the table's version byte; the descriptor walk below assumes the layout that value
  // gives.
  ASSERT_EQ(permissions[0], 0x03);
  // Descriptors are 32 bytes each from offset 32 until one starts with 0x0D. Every one gets 0x07
  // in its reserved byte 18.
  for (size_t at = 32; permissions[at] != 0x0D; at += 32) permissions[at + 18] = 0x07;
  writeFile(brand / "userpermissions.dbf", permissions);
  // sesresults: a type letter no FoxPro table has.
  fs::path refused;
  // The table may lie in any course folder, so the whole brand folder is searched for it.
  for (const auto& entry : fs::recursive_directory_iterator(brand)) {
    if (entry.path().filename() == "sesresults.dbf") refused = entry.path();
  }
  ASSERT_FALSE(refused.empty());
  std::string results = readBytes(refused);
  // Offset 32 + 11 is the type byte of the first field descriptor.
  results[32 + 11] = 'X';
  writeFile(refused, results);

  const ChildRun run =
      runVeldiag({"check", "--install", install.string(), "--read-only", "--format", "json"});
  // Exit 1 means rows were shown; the refused table alone should give one.
  EXPECT_EQ(run.exitCode, 1) << describe(run);
  std::vector<std::string> files;
  for (const Json& p : parseJson(run).value("problems", Json::array())) {
    // Each problem becomes "file would", so one string checks both the table and its planned
    // action.
    files.push_back(p.value("file", "") + " " + p.value("would", ""));
  }
  ASSERT_EQ(files.size(), 1u) << describe(run);
  EXPECT_TRUE(files[0].ends_with("\\sesresults.dbf would rebuild")) << files[0];

  // A writing run rebuilds the refused table as it opens it (backing it up) and leaves the
  // others byte for byte.
  const ChildRun writing = runVeldiag({"check", "--install", install.string()});
  // Without --repair only the open-time rebuild writes, so exactly one backup is expected for the
  // one refused table.
  EXPECT_NE(writing.out.find(" 1 backups written"), std::string::npos) << describe(writing);
  // Comparison is against the edited bytes kept above, not the sample's, so any rewrite of these
  // headers fails.
  EXPECT_EQ(readBytes(brand / "users.dbf"), users);
  EXPECT_EQ(readBytes(brand / "userpermissions.dbf"), permissions);
  // The rebuilt table must no longer carry the bad type letter.
  EXPECT_NE(readBytes(refused)[32 + 11], 'X');
}

// The lines of text, each of which must end in LF.
std::vector<std::string> lfLines(const std::string& text) {
  // Output that is non-empty must end in LF; empty output passes and yields no lines.
  EXPECT_TRUE(text.empty() || text.back() == '\n') << text;
  return textLines(text);
}

// Removes the structural index of users. The table commands must still describe and dump it while
// naming the missing index once on stderr, and the check must still plan a rebuild.
TEST_F(CheckCommandTest, TableInfoAndDumpLookAtATableWhoseIndexIsMissing) {
  const fs::path install = copyOf(clean(), "index_missing");
  const fs::path users = install / "Databases" / "Quenvale" / "users.dbf";
  fs::remove(install / "Databases" / "Quenvale" / "users.cdx");

  const ChildRun info = runVeldiag({"table", "info", users.string()});
  // Exit 1 marks damage found even though the info is printed.
  EXPECT_EQ(info.exitCode, 1) << describe(info);
  EXPECT_NE(info.out.find("Fields: 4\n"), std::string::npos) << describe(info);
  EXPECT_NE(info.out.find("Damage: index file missing (code -120)\n"), std::string::npos)
      << describe(info);
  // Exactly one stderr line, so the missing index is reported once and not once per step.
  ASSERT_EQ(lfLines(info.err).size(), 1u) << describe(info);
  EXPECT_NE(info.err.find("users.cdx does not exist"), std::string::npos) << describe(info);

  const ChildRun dump = runVeldiag({"table", "dump", users.string()});
  EXPECT_EQ(dump.exitCode, 1) << describe(dump);
  const std::vector<std::string> rows = lfLines(dump.out);
  ASSERT_FALSE(rows.empty()) << describe(dump);
  // The dump's header is a deleted flag followed by the table's four fields, in order.
  EXPECT_EQ(rows.front(), "deleted,user_id,user_name,password,edit_pswd");
  // More than the header means the records were read without the index.
  EXPECT_GT(rows.size(), 1u) << "the records are dumped";
  ASSERT_EQ(lfLines(dump.err).size(), 1u) << describe(dump);
  EXPECT_NE(dump.err.find("users.cdx does not exist"), std::string::npos) << describe(dump);

  // The check still rebuilds it: FoxPro refuses a table without its structural index.
  const ChildRun check = runVeldiag({"check", "--install", install.string(), "--read-only"});
  // A read-only check plans but never performs the rebuild.
  EXPECT_NE(check.out.find("(would rebuild)"), std::string::npos) << describe(check);
}

// For each table command, both a table with a bad field type and a file that does not exist must
// fail with one stderr line that names the file just once.
TEST_F(CheckCommandTest, TableCommandsSayARefusalOnceWithOneMentionOfTheFile) {
  const fs::path install = copyOf(clean(), "refusal_once");
  const fs::path users = install / "Databases" / "Quenvale" / "users.dbf";
  std::string bytes = readBytes(users);
  // The first descriptor's type byte is set to a letter no table uses.
  bytes[32 + 11] = 'X';
  writeFile(users, bytes);
  const fs::path missing = install / "none.dbf";
  for (const char* command : {"dump", "verify", "reindex"}) {
    for (const fs::path& path : {users, missing}) {
      SCOPED_TRACE(std::string(command) + " " + path.filename().string());
      const ChildRun run = runVeldiag({"table", command, path.string()});
      EXPECT_NE(run.exitCode, 0);
      // More than one stderr line would mean the refusal was reported at more than one step.
      ASSERT_EQ(lfLines(run.err).size(), 1u) << describe(run);
      const std::string name = path.filename().string();
      const size_t first = run.err.find(name);
      ASSERT_NE(first, std::string::npos) << describe(run);
      // Searching again past the first hit proves the name does not appear a second time.
      EXPECT_EQ(run.err.find(name, first + 1), std::string::npos) << describe(run);
    }
  }
}

// Table of cases covering exit codes: 0 when no row is shown, 1 when rows are shown, and 2 for
// usage or discovery errors, which must print nothing on stdout.
TEST_F(CheckCommandTest, ExitCodeSaysWhetherRowsAreShownAndUsageErrorsAreTwo) {
  // Each value names how a case's installation is prepared before the run.
  enum class Install {
    kNone,
    kClean,
    kCleanWithIgnoredCopy,
    kDamaged,
    kDamagedAsWindowsText,
    kDamagedRelative,
    kEmptyFolder,
    kMissingFolder
  };
  static const struct {
    const char* name;
    Install install;
    std::vector<std::string> args;
    int exitCode;
    // An empty string always matches, since find("") returns 0.
    const char* stderrHas;  // "" when anything goes
  } kCases[] = {
      {"undamaged", Install::kClean, {}, 0, ""},
      {"undamaged, with repair", Install::kClean, {"--repair"}, 0, ""},
      {"undamaged, csv", Install::kClean, {"--format", "csv"}, 0, ""},
      {"only a row the list leaves out", Install::kCleanWithIgnoredCopy, {}, 0, ""},
      {"damaged", Install::kDamaged, {}, 1, ""},
      {"damaged, with repair", Install::kDamaged, {"--repair"}, 1, ""},
      {"damaged, read-only", Install::kDamaged, {"--read-only"}, 1, ""},
      {"damaged, json", Install::kDamaged, {"--format", "json"}, 1, ""},
      {"installation given as Windows text",
       Install::kDamagedAsWindowsText,
       {"--read-only"},
       1,
       ""},
      {"installation given relative to the current folder", Install::kDamagedRelative, {}, 1, ""},
      {"no --install, nothing found", Install::kNone, {}, 2, "no Quenvale installation found"},
      {"no database folder", Install::kEmptyFolder, {}, 2, "no database folder"},
      {"installation folder missing", Install::kMissingFolder, {}, 2, "no database folder"},
      {"unknown format", Install::kDamaged, {"--format", "xml"}, 2, "xml"},
      {"unknown option", Install::kDamaged, {"--verbose"}, 2, "--verbose"},
  };
  // The counter gives each case its own folder name so copies and machines never collide.
  int n = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string name = "exit_" + std::to_string(n++);
    std::vector<std::string> args{"check"};
    ChildSettings settings;
    switch (c.install) {
      case Install::kNone:
        // No --install is passed; the child sees a bare prefix holding no installation, so
        // discovery fails with exit 2.
        settings.environment = machineEnvironment(machine(name));
        break;
      case Install::kClean:
        args.insert(args.end(), {"--install", copyOf(clean(), name).string()});
        break;
      case Install::kCleanWithIgnoredCopy: {
        const fs::path copy = copyOf(clean(), name);
        const fs::path brand = copy / "Databases" / "Quenvale";
        // The copy's row is one the window leaves out, so the run still shows no row and exits 0.
        fs::copy_file(brand / "users.dbf", brand / "Copy of users.dbf");
        fs::copy_file(brand / "users.cdx", brand / "Copy of users.cdx");
        args.insert(args.end(), {"--install", copy.string()});
        break;
      }
      case Install::kDamaged:
        args.insert(args.end(), {"--install", copyOf(damaged(), name).string()});
        break;
      case Install::kDamagedAsWindowsText:
        // The shared damaged sample is used directly as Windows text; its case passes --read-only,
        // so the sample stays as written.
        args.insert(args.end(),
                    {"--install", systemEnv().toWindows(fs::absolute(installOf(damaged())))});
        break;
      case Install::kDamagedRelative:
        copyOf(damaged(), name);
        // With the working folder at s_root, the bare name given below resolves to the copy made
        // just above.
        settings.workingFolder = s_root.c_str();
        args.insert(args.end(), {"--install", name});
        break;
      case Install::kEmptyFolder:
        // The folder exists but holds no database folder.
        fs::create_directories(s_root / name);
        args.insert(args.end(), {"--install", (s_root / name).string()});
        break;
      case Install::kMissingFolder:
        // The named folder does not exist at all, yet the message expected is the same as for an
        // empty folder.
        args.insert(args.end(), {"--install", (s_root / name / "nowhere").string()});
        break;
    }
    // Case options come after --install, so an unknown option or format is rejected whatever
    // installation was given.
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ChildRun run = runVeldiag(args, settings);
    EXPECT_EQ(run.exitCode, c.exitCode) << describe(run);
    // Matches anywhere in stderr; cases with "" accept any error text.
    EXPECT_NE(run.err.find(c.stderrHas), std::string::npos) << describe(run);
    if (c.exitCode == 2) {
      // A usage or discovery error writes nothing to stdout, so no partial rows can be taken for a
      // result.
      EXPECT_EQ(run.out, "") << "an error prints no rows";
    } else {
      EXPECT_NE(run.out, "") << describe(run);
    }
  }
}

// Runs every format over both samples with stdout redirected to a device on which every write
// fails. Each run must exit 2 and say so on stderr.
TEST_F(CheckCommandTest, OutputThatCannotBeWrittenIsAnIoError) {
  // A full disk under the redirected output: the rows never arrive, so neither 0 nor 1 may
  // claim a result.
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this host";
  ChildSettings toFullDevice;
  toFullDevice.stdoutFile = "/dev/full";
  // Both shared samples are used directly because every run here passes --read-only.
  for (const sample::SampleReport* report : {&clean(), &damaged()}) {
    for (const char* format : {"text", "csv", "json"}) {
      SCOPED_TRACE(std::string(report == &clean() ? "undamaged, " : "damaged, ") + format);
      const ChildRun run = runVeldiag(
          {"check", "--install", installOf(*report).string(), "--read-only", "--format", format},
          toFullDevice);
      EXPECT_EQ(run.exitCode, 2) << describe(run);
      EXPECT_NE(run.err.find("cannot write the output"), std::string::npos) << describe(run);
    }
  }
}

// For each mode, the command's CSV must equal, byte for byte, the CSV built from the grid this
// process derives from an identical copy.
TEST_F(CheckCommandTest, CsvRowsAreTheRowsTheDiagnosisGivesInProcess) {
  static const struct {
    const char* name;
    std::vector<std::string> args;
    bool autoRepair;
    bool readOnly;
  } kCases[] = {
      {"read-only", {"--read-only"}, false, true},
      {"read-only, repair asked", {"--read-only", "--repair"}, true, true},
      {"open-time rebuild only", {}, false, false},
      {"automatic repair", {"--repair"}, true, false},
  };
  int n = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Two copies per case: writing modes change their installation, so each side must start from
    // the unchanged damaged sample.
    const fs::path viaCommand = copyOf(damaged(), "rows_cli_" + std::to_string(n));
    const fs::path inProcess = copyOf(damaged(), "rows_lib_" + std::to_string(n));
    ++n;
    std::vector<std::string> args{"check", "--install", viaCommand.string(), "--format", "csv"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ChildRun run = runVeldiag(args);
    EXPECT_EQ(run.exitCode, 1) << describe(run);

    const std::vector<TableProblem> problems =
        diagnoseInProcess(inProcess, c.autoRepair, c.readOnly);
    const std::vector<GridRow> grid = windowGrid(problems);
    // Header plus at least one problem row.
    ASSERT_GT(grid.size(), 1u) << "the damaged sample shows rows";
    // Byte for byte, so quoting, order and line ends must also agree.
    EXPECT_EQ(run.out, diagnosis::GridToCsv(grid));

    // The repair's own actions reach the rows; without a writing repair every row says None.
    std::vector<std::string> actions;
    // Column 3 is Action Taken. The header cell is counted too, but it matches neither word below.
    for (const GridRow& row : parseCsv(run.out)) actions.push_back(row[3]);
    // A repair writes only when asked for and not read-only; --read-only with --repair still only
    // plans.
    const bool repairRan = c.autoRepair && !c.readOnly;
    // The damaged sample plants two tables that are removed and one that is repaired, so a writing
    // repair shows exactly 2 and 1 of these actions.
    EXPECT_EQ(std::count(actions.begin(), actions.end(), "Removed"), repairRan ? 2 : 0);
    EXPECT_EQ(std::count(actions.begin(), actions.end(), "Repaired"), repairRan ? 1 : 0);
  }
}

// Two read-only runs, in text and in JSON, must leave the copy untouched in bytes and times. They
// must show the planned action for exactly the planted cases, and the JSON plans must match those
// the library gives in process.
TEST_F(CheckCommandTest, ReadOnlyWritesNothingAndSaysWhatARunWouldDo) {
  // What each planted case's row says a writing run would do.
  const auto blankRows = planted(DamageKind::kBlankKeyRows).recordNumbers.size();
  // Zero blank rows would make the delete plan meaningless.
  ASSERT_GT(blankRows, 0u);
  // Without --repair only the rebuilds of refused tables are planned.
  const std::map<DamageKind, std::string> kRebuilds = {
      {DamageKind::kWrongRecordCount, "would rebuild"},
      {DamageKind::kTruncatedRecord, "would rebuild"},
      {DamageKind::kGarbledHeader, "would rebuild"},
  };
  // With --repair the removals and the blank-row deletion are planned on top of the rebuilds.
  std::map<DamageKind, std::string> fixes = kRebuilds;
  fixes[DamageKind::kObsoleteTable] = "would remove";
  fixes[DamageKind::kObsoleteStatusTable] = "would remove";
  fixes[DamageKind::kBlankKeyRows] = "would delete " + std::to_string(blankRows) + " blank rows";
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::map<DamageKind, std::string> plans;
  } kCases[] = {
      {"read-only", {"--read-only"}, kRebuilds},
      {"read-only, repair asked", {"--read-only", "--repair"}, fixes},
  };
  int n = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const fs::path install = copyOf(damaged(), "read_only_" + std::to_string(n++));
    // Taken before both child runs, so either of them writing anything fails the comparison below.
    const auto before = snapshot(install);
    std::vector<std::string> args{"check", "--install", install.string()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ChildRun text = runVeldiag(args);
    // The same arguments plus JSON, so both outputs describe the same kind of run.
    args.insert(args.end(), {"--format", "json"});
    const ChildRun json = runVeldiag(args);
    // Any gone, changed, new or merely rewritten entry appears in the text and fails here.
    EXPECT_EQ(differences(before, snapshot(install)), "");
    EXPECT_EQ(text.exitCode, 1) << describe(text);
    EXPECT_EQ(json.exitCode, 1) << describe(json);

    // Text: the Action Taken cell of each planned row, and no other row with a plan.
    const std::vector<std::string> lines = textLines(text.out);
    for (const auto& [kind, plan] : c.plans) {
      // Spaces around the stem match it as the table column of a text line and not inside some
      // longer name.
      const std::string table = " " + planted(kind).path.stem().string() + " ";
      // Read-only rows take no action, so each planned cell reads None with the plan in
      // parentheses.
      const std::string cell = "None (" + plan + ")";
      // Exactly one line per planted case, and it must end with its plan.
      EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                              [&](const std::string& line) {
                                return line.find(table) != std::string::npos &&
                                       line.ends_with(cell);
                              }),
                1)
          << table << cell << "\n"
          << text.out;
    }
    // No line beyond the planned ones may carry a plan.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) {
                              return line.find("(would ") != std::string::npos;
                            }),
              std::ptrdiff_t(c.plans.size()))
        << text.out;
    // The summary is the last text line; empty output gives "" and the parse fails.
    std::optional<Summary> summary = parseSummary(lines.empty() ? "" : lines.back());
    ASSERT_TRUE(summary.has_value()) << text.out;
    // A read-only run repairs nothing and writes no backup.
    EXPECT_EQ(summary->repaired, 0);
    EXPECT_EQ(summary->backups, 0);

    // JSON: "would" as the library plans it, and no rebuild ran.
    const std::vector<TableProblem> library =
        diagnoseInProcess(install, std::count(c.args.begin(), c.args.end(), "--repair") > 0, true);
    std::map<std::string, std::string> expectedPlans, shownPlans;
    for (const TableProblem& p : library) {
      // Keyed by FilePath, which is the same Windows text as the JSON "file".
      if (!p.PlannedFix.empty()) expectedPlans[p.FilePath] = p.PlannedFix;
    }
    // The library plans exactly as many tables as the case expects.
    EXPECT_EQ(expectedPlans.size(), c.plans.size());
    const Json out = parseJson(json);
    for (const Json& p : out.value("problems", Json::array())) {
      if (p.contains("would")) shownPlans[p.value("file", "")] = p.value("would", "");
      // A read-only row carries a plan but no repair outcome, and its action stays None.
      EXPECT_FALSE(p.contains("repair")) << p.dump();
      EXPECT_EQ(p.value("action", ""), "None") << p.dump();
    }
    EXPECT_EQ(shownPlans, expectedPlans);
    // The summary records that the run was read-only and wrote no backup.
    EXPECT_EQ(out["summary"].value("read_only", false), true);
    EXPECT_EQ(out["summary"].value("backups", -1), 0);
    // The in-process run must also leave the copy untouched.
    EXPECT_EQ(differences(before, snapshot(install)), "") << "after the run in this process";
  }
}

// Tables another program has open are left as they are by --repair: the blank rows are not
// packed away, the obsolete table is not removed, the refused table is not rebuilt; each row says
// so and names the holder, whether it holds a flock or only a descriptor.
TEST_F(CheckCommandTest, RepairLeavesTablesAnotherProgramHoldsAsTheyAre) {
  // A copy, since --repair writes to everything that is not held.
  const fs::path install = copyOf(damaged(), "held");
  auto inCopy = [&](DamageKind kind) {
    // Planted paths lie in the shared sample; the relative part is re-rooted in the copy.
    return install / fs::relative(planted(kind).path, installOf(damaged()));
  };
  const fs::path blankRows = inCopy(DamageKind::kBlankKeyRows);
  const fs::path obsolete = inCopy(DamageKind::kObsoleteTable);
  // The wrong-record-count table is one the engine refuses, so opening it would rebuild it.
  const fs::path refused = inCopy(DamageKind::kWrongRecordCount);
  std::map<fs::path, std::string> before;
  // Every file of the three tables, index and memo where they exist, is kept to check that none
  // changes.
  for (const fs::path& table : {blankRows, obsolete, refused}) {
    for (const char* ext : {".dbf", ".cdx", ".fpt"}) {
      fs::path file = fs::path(table).replace_extension(ext);
      if (fs::exists(file)) before[file] = readBytes(file);
    }
  }
  // One holder takes a shared flock on two tables. The other merely keeps the obsolete table open,
  // so both kinds of hold are covered.
  dbf::testing::HoldingProcess flocking({blankRows, refused},
                                        dbf::testing::HoldingProcess::How::kSharedFlock);
  dbf::testing::HoldingProcess opening({obsolete}, dbf::testing::HoldingProcess::How::kOpenOnly);
  // The run starts only once both holds are in place; otherwise the outcome would be a race.
  ASSERT_TRUE(flocking.holding() && opening.holding());

  const ChildRun run =
      runVeldiag({"check", "--install", install.string(), "--repair", "--format", "json"});
  EXPECT_EQ(run.exitCode, 1) << describe(run);
  const Json out = parseJson(run);
  // Finds a table's row by its folder and file name, ignoring case. It returns a null Json when no
  // row matches, which fails the is_object check.
  auto rowOf = [&](const fs::path& table) {
    // The walk's text doubles the separator after the canonical folder.
    const std::string folder = "\\" + toLower(table.parent_path().filename().string()) + "\\";
    const std::string name = "\\" + toLower(table.filename().string());
    for (const Json& p : out.value("problems", Json::array())) {
      const std::string file = toLower(p.value("file", ""));
      if (file.ends_with(name) && file.find(folder) != std::string::npos) return p;
    }
    return Json();
  };
  static const struct {
    const char* what;
    fs::path const* table;
    const dbf::testing::HoldingProcess* holder;
    bool isRebuild;
  } kRows[] = {
      {"blank rows", &blankRows, &flocking, false},
      {"obsolete table", &obsolete, &opening, false},
      {"refused table", &refused, &flocking, true},
  };
  for (const auto& r : kRows) {
    SCOPED_TRACE(r.what);
    const Json row = rowOf(*r.table);
    ASSERT_TRUE(row.is_object()) << run.out;
    EXPECT_EQ(row.value("action", ""), "None") << row.dump();
    // The holder's name and the held file both appear in the reason a row gives.
    const std::string named = "in use by another program: " + r.holder->named() + " has " +
                              r.table->filename().string() + " open";
    // The refused table reports through its repair object that no rebuild happened, and why.
    if (r.isRebuild) {
      ASSERT_TRUE(row.contains("repair")) << row.dump();
      EXPECT_FALSE(row["repair"].value("rebuilt", true));
      EXPECT_NE(row["repair"].value("failure", "").find(named), std::string::npos) << row.dump();
    } else {
      // Removal and blank-row deletion report in fix_failure, and with no backup folder, since
      // nothing was copied.
      EXPECT_NE(row.value("fix_failure", "").find(named), std::string::npos) << row.dump();
      EXPECT_FALSE(row.contains("fix_backup_folder")) << row.dump();
    }
  }
  // Each kept file must still exist with its bytes; exists is checked first so a removed file
  // fails without being read.
  for (const auto& [file, bytes] : before) {
    EXPECT_TRUE(fs::exists(file)) << file;
    EXPECT_TRUE(fs::exists(file) && readBytes(file) == bytes) << file;
  }
  // The text rows say the same.
  const ChildRun text = runVeldiag({"check", "--install", install.string(), "--repair"});
  EXPECT_NE(
      text.out.find("None (not done: the table is in use by another program: " + opening.named()),
      std::string::npos)
      << text.out;
}

// The damaged sample's CSV must be the issue file's shape: its header, every cell quoted, every
// line ended by CR LF, four cells per row and no ignored row. A table name holding a quote and a
// comma must come out quoted correctly.
TEST_F(CheckCommandTest, CsvIsTheProductsIssueFile) {
  // The damaged sample: the header, every cell quoted, CR LF, and no "[ignore]" row (it holds a
  // copy of a table that the list leaves out).
  const ChildRun run = runVeldiag(
      {"check", "--install", installOf(damaged()).string(), "--read-only", "--format", "csv"});
  EXPECT_EQ(run.exitCode, 1) << describe(run);
  // The CSV begins with the fixed header, ended by CR LF.
  ASSERT_TRUE(run.out.starts_with("\"Location\",\"Table Name\",\"Error\",\"Action Taken\"\r\n"))
      << run.out;
  // Every LF in the output must follow a CR, so no line may end in LF alone.
  for (size_t at = run.out.find('\n'); at != std::string::npos; at = run.out.find('\n', at + 1)) {
    EXPECT_TRUE(at > 0 && run.out[at - 1] == '\r') << "LF without CR at byte " << at;
  }
  const std::vector<GridRow> rows = parseCsv(run.out);
  ASSERT_GT(rows.size(), 1u);
  // Each row must split into exactly four cells, header included.
  for (const GridRow& row : rows) EXPECT_EQ(row.size(), 4u) << row.front();
  EXPECT_EQ(run.out.find(diagnosis::kIgnoreText), std::string::npos);
  // The copy the sample plants is expected to give kIgnoreText, so the absence above proves that
  // row was left out and was not just never found.
  EXPECT_EQ(planted(DamageKind::kCopyOfTable).expectedProblem, diagnosis::kIgnoreText);

  // A table name with a double quote and a comma: the quote goes, the comma stays in its cell.
  const fs::path install = copyOf(clean(), "csv_names");
  const fs::path brand = install / "Databases" / "Quenvale";
  // The clean copy gains one table whose name holds a double quote and a comma; it is a table the
  // check does not know.
  fs::copy_file(brand / "users.dbf", brand / "say \"hi\", all.dbf");
  fs::copy_file(brand / "users.cdx", brand / "say \"hi\", all.cdx");
  const ChildRun named = runVeldiag({"check", "--install", install.string(), "--format", "csv"});
  EXPECT_EQ(named.exitCode, 1) << describe(named);
  // The whole output is the header and one row: the quotes are gone from both cells, and the comma
  // stays inside the quoted cell.
  EXPECT_EQ(named.out,
            "\"Location\",\"Table Name\",\"Error\",\"Action Taken\"\r\n"
            "\"\\\\say hi, all.dbf\",\"say hi, all\",\"Unknown table\",\"None\"\r\n");
}

// One JSON and one CSV run with --repair over copies that also hold a refused table in the brand
// folder. Every JSON problem must have its fields, colour and backups right, shown problems must
// equal the CSV rows in order, and the summary counts must agree with both.
TEST_F(CheckCommandTest, JsonCarriesEveryProblemTheRepairOutcomeAndASummaryThatAgrees) {
  // Besides the planted cases, a table the engine refuses put in the brand folder, where it does
  // not belong: the open rebuilds it, and its row (wrong location) then carries the rebuild.
  const sample::PlantedDamage& refused = planted(DamageKind::kWrongRecordCount);
  // The written table gives the record count the rebuild must report found and copied.
  const auto written =
      std::find_if(damaged().tables.begin(), damaged().tables.end(),
                   [&](const sample::WrittenTable& t) { return t.path == refused.path; });
  ASSERT_NE(written, damaged().tables.end());
  // Makes a damaged copy with the refused table and its index also placed in the brand folder.
  auto prepare = [&](const std::string& name) {
    const fs::path install = copyOf(damaged(), name);
    fs::path from = refused.path;
    const fs::path to = install / "Databases" / "Quenvale" / from.filename();
    // The file comes from the shared sample, not from the copy, so the placed table is still
    // unrepaired.
    fs::copy_file(from, to);
    // replace_extension changes from itself. That is fine here because it is a local copy of the
    // planted path.
    fs::copy_file(from.replace_extension(".cdx"), fs::path(to).replace_extension(".cdx"));
    return install;
  };
  const fs::path jsonInstall = prepare("json");
  // A second copy for the CSV run, since both runs write.
  const fs::path csvInstall = prepare("json_csv");
  // Counted before the run, so tables the repair removes still count as checked.
  const int tablesWalked = walkedTableCount(jsonInstall);
  const ChildRun run =
      runVeldiag({"check", "--install", jsonInstall.string(), "--repair", "--format", "json"});
  const ChildRun csv =
      runVeldiag({"check", "--install", csvInstall.string(), "--repair", "--format", "csv"});
  EXPECT_EQ(run.exitCode, 1) << describe(run);
  const Json out = parseJson(run);
  const std::vector<GridRow> csvRows = parseCsv(csv.out);
  ASSERT_FALSE(csvRows.empty());

  size_t shown = 0;
  int critical = 0, repaired = 0;
  bool rebuildShown = false;
  for (const Json& p : out.value("problems", Json::array())) {
    SCOPED_TRACE(p.dump());
    // Every problem carries these six string fields, whether shown or not.
    for (const char* key : {"table", "file", "location", "message", "action", "colour"}) {
      EXPECT_TRUE(p.contains(key) && p[key].is_string()) << key;
    }
    ASSERT_TRUE(p.contains("critical") && p["critical"].is_boolean());
    ASSERT_TRUE(p.contains("shown") && p["shown"].is_boolean());
    // A run that writes never reports a plan.
    EXPECT_FALSE(p.contains("would")) << "only a read-only run plans";
    const std::string message = p.value("message", "");
    const std::string action = p.value("action", "");
    const bool isCritical = p.value("critical", false);
    // A problem is shown unless its message is kIgnoreText.
    EXPECT_EQ(p.value("shown", true), message != diagnosis::kIgnoreText);
    // Colour follows the row: any action gives "0,200,0", else critical gives "200,0,0", else
    // "0,0,200". For example a critical row left as None is "200,0,0".
    const char* colour = action != "None" ? "0,200,0" : isCritical ? "200,0,0" : "0,0,200";
    EXPECT_EQ(p.value("colour", ""), colour);
    if (p.value("shown", false)) {
      // Shown problems are the CSV rows, in order.
      ++shown;
      // The guard avoids reading past the CSV; the total is checked after the loop.
      if (shown < csvRows.size()) {
        EXPECT_EQ(csvRows[shown],
                  (GridRow{p.value("location", ""), p.value("table", ""), message, action}));
      }
      if (action != "None") ++repaired;
      // Only unrepaired critical rows count as critical in the summary.
      if (isCritical && action == "None") ++critical;
    }
    // A fix that changed files (removed, repaired) names the copy it took first.
    if (action != "None") {
      // The backup folder is Windows text; resolve turns it into a host path.
      auto fixBackup = systemEnv().resolve(p.value("fix_backup_folder", ""));
      ASSERT_TRUE(fixBackup.isOk()) << p.value("fix_backup_folder", "");
      // The copy taken before the change holds the table's .dbf under its table name.
      EXPECT_TRUE(fs::exists(*fixBackup / (p.value("table", "") + ".dbf"))) << *fixBackup;
    } else {
      // A row with no action must not claim a backup.
      EXPECT_FALSE(p.contains("fix_backup_folder"));
    }
    // Only rows whose table was opened for a rebuild carry a repair object.
    if (!p.contains("repair")) continue;
    const Json& repair = p["repair"];
    for (const char* key :
         {"records_found", "live_records_found", "records_copied", "records_lost"}) {
      EXPECT_TRUE(repair.contains(key) && repair[key].is_number_integer()) << key;
    }
    EXPECT_TRUE(repair.contains("failure") && repair["failure"].is_string());
    // Rows whose rebuild did not happen stop here; their failure text is only type-checked.
    if (!repair.value("rebuilt", false)) continue;
    rebuildShown = true;
    // The one rebuild shown is the refused table placed in the brand folder, reported as being in
    // the wrong location.
    EXPECT_EQ(p.value("table", ""), refused.path.stem().string());
    EXPECT_EQ(message, diagnosis::kWrongLocationText);
    EXPECT_EQ(repair.value("failure", "?"), "");
    // Every record written into the sample is found and copied, so none is lost.
    EXPECT_EQ(repair.value("records_found", -1), int(written->recordCount));
    EXPECT_EQ(repair.value("records_copied", -1), int(written->recordCount));
    EXPECT_EQ(repair.value("records_lost", -1), 0);
    auto backup = systemEnv().resolve(repair.value("backup_folder", ""));
    ASSERT_TRUE(backup.isOk()) << repair.value("backup_folder", "");
    EXPECT_TRUE(fs::is_directory(*backup)) << *backup;
    // The rebuild's backup folder exists and holds the refused file under its own name.
    EXPECT_TRUE(fs::exists(*backup / refused.path.filename())) << *backup;
  }
  // At least one row must have reported a rebuild.
  EXPECT_TRUE(rebuildShown) << run.out;
  // Shown problems plus the header equal the CSV's rows, so neither output has a row the other
  // lacks.
  EXPECT_EQ(shown + 1, csvRows.size()) << csv.out;

  const Json& summary = out["summary"];
  EXPECT_EQ(summary.value("problems", -1), int(shown));
  EXPECT_EQ(summary.value("critical", -1), critical);
  EXPECT_EQ(summary.value("repaired", -1), repaired);
  EXPECT_GT(repaired, 0);
  EXPECT_EQ(summary.value("tables_checked", -1), tablesWalked);
  // Every backup counted in the summary left one manifest on disk, and there is at least one.
  EXPECT_EQ(summary.value("backups", -1), manifestCount(jsonInstall));
  EXPECT_GT(manifestCount(jsonInstall), 0);
  // The backup root is the installation's backup folder in Windows form.
  EXPECT_EQ(summary.value("backup_root", ""),
            systemEnv().toWindows(backupFolderOf(fs::absolute(jsonInstall))));
  // Default values opposite to the expected ones make a missing key fail.
  EXPECT_EQ(summary.value("read_only", true), false);
  EXPECT_EQ(summary.value("cancelled", true), false);
}

// Colour escapes appear on stdout only when it is a terminal and NO_COLOR is unset or empty.
// stderr carries none in any case.
TEST_F(CheckCommandTest, TextIsColouredOnlyOnATerminalWithoutNoColor) {
  static const struct {
    const char* name;
    bool terminal;
    std::optional<std::string> noColor;
    bool coloured;
  } kCases[] = {
      {"pipe", false, std::nullopt, false},         {"pipe, NO_COLOR", false, "1", false},
      {"terminal, NO_COLOR", true, "1", false},     {"terminal", true, std::nullopt, true},
      {"terminal, NO_COLOR empty", true, "", true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ChildSettings settings;
    // Only stdout is set up as a terminal in these runs.
    settings.stdoutIsTerminal = c.terminal;
    settings.noColor = c.noColor;
    const ChildRun run =
        runVeldiag({"check", "--install", installOf(damaged()).string(), "--read-only"}, settings);
    EXPECT_EQ(run.exitCode, 1) << describe(run);
    // ESC followed by "[" starts every colour sequence, so its presence alone tells whether colour
    // was written.
    EXPECT_EQ(run.out.find("\033[") != std::string::npos, c.coloured) << run.out;
    EXPECT_EQ(run.err.find("\033["), std::string::npos) << "no progress unless on a terminal";
  }
}

// The text summary's counts must agree with the rows the same mode prints as CSV and JSON. The
// backup count and folder must match what is on disk, and each text line must show its CSV row's
// cells.
TEST_F(CheckCommandTest, TextSummaryLineAgreesWithTheRows) {
  static const struct {
    const char* name;
    std::vector<std::string> args;
    bool writes;
  } kCases[] = {
      {"read-only", {"--read-only"}, false},
      {"open-time rebuild only", {}, true},
      {"automatic repair", {"--repair"}, true},
  };
  int n = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string name = "summary_" + std::to_string(n++);
    // Three copies per case: each format's run must start from the unchanged damaged sample, since
    // writing modes change theirs.
    const fs::path textInstall = copyOf(damaged(), name + "_text");
    const fs::path csvInstall = copyOf(damaged(), name + "_csv");
    const fs::path jsonInstall = copyOf(damaged(), name + "_json");
    // Counted before the runs, since a writing run may remove tables.
    const int tablesWalked = walkedTableCount(textInstall);
    // Builds the arguments as check, the installation, the case's options, then the format.
    auto run = [&](const fs::path& install, std::vector<std::string> format) {
      std::vector<std::string> args{"check", "--install", install.string()};
      args.insert(args.end(), c.args.begin(), c.args.end());
      args.insert(args.end(), format.begin(), format.end());
      return runVeldiag(args);
    };
    const ChildRun text = run(textInstall, {});
    const ChildRun csv = run(csvInstall, {"--format", "csv"});
    const ChildRun json = run(jsonInstall, {"--format", "json"});
    EXPECT_EQ(text.exitCode, 1) << describe(text);

    const std::vector<std::string> lines = textLines(text.out);
    ASSERT_FALSE(lines.empty());
    std::optional<Summary> summary = parseSummary(lines.back());
    ASSERT_TRUE(summary.has_value()) << "last line: " << lines.back();
    const std::vector<GridRow> rows = parseCsv(csv.out);
    ASSERT_FALSE(rows.empty());
    // The CSV header is not a problem, hence minus one.
    EXPECT_EQ(summary->problems, int(rows.size()) - 1);
    // Repaired rows are those whose Action Taken is anything but None.
    EXPECT_EQ(summary->repaired, std::count_if(rows.begin() + 1, rows.end(),
                                               [](const GridRow& r) { return r[3] != "None"; }));
    int critical = 0;
    // Critical in the summary means shown, critical and left unrepaired, taken from the JSON run.
    for (const Json& p : parseJson(json).value("problems", Json::array())) {
      if (p.value("shown", false) && p.value("critical", false) && p.value("action", "") == "None")
        ++critical;
    }
    EXPECT_EQ(summary->critical, critical);
    EXPECT_EQ(summary->tables, tablesWalked);
    EXPECT_FALSE(summary->cancelled);
    // Backups are compared with the manifests on the text run's own copy.
    EXPECT_EQ(summary->backups, manifestCount(textInstall));
    if (c.writes) {
      // Even without --repair, the open-time rebuilds back up what they replace.
      EXPECT_GT(summary->backups, 0) << "the open-time rebuilds back up what they replace";
      EXPECT_EQ(summary->backupFolder,
                systemEnv().toWindows(backupFolderOf(fs::absolute(textInstall))));
    } else {
      // A read-only run writes no backup, so the folder part is absent.
      EXPECT_EQ(summary->backupFolder, "");
    }

    // Between the header and the summary, one line per row, starting with its location.
    ASSERT_EQ(lines.size(), rows.size() + 1) << text.out;
    EXPECT_TRUE(lines[0].starts_with("Location ")) << lines[0];
    // Index i is the same row in both outputs, since each starts with its header at 0.
    for (size_t i = 1; i < rows.size(); ++i) {
      // A row's line starts with its location followed by a space.
      EXPECT_TRUE(lines[i].starts_with(rows[i][0] + " ")) << lines[i];
      EXPECT_NE(lines[i].find(rows[i][1]), std::string::npos) << lines[i];
      EXPECT_NE(lines[i].find(rows[i][2]), std::string::npos) << lines[i];
      EXPECT_NE(lines[i].find(rows[i][3]), std::string::npos) << lines[i];
    }
  }
}

// A link back up the tree ("loop -> ..") and a second name for a course folder: the check walks
// each real folder once, so its rows, counts and repairs are those of the same installation
// without the links, and its JSON names the links it did not follow.
TEST_F(CheckCommandTest, LinksAreNotFollowedIntoFoldersTheCheckWalksAnyway) {
  int n = 0;
  for (const bool repair : {false, true}) {
    SCOPED_TRACE(repair ? "--repair" : "open-time rebuild only");
    const fs::path plain = copyOf(damaged(), "links_plain_" + std::to_string(n));
    const fs::path linked = copyOf(damaged(), "links_linked_" + std::to_string(n));
    ++n;
    const fs::path brand = linked / "Databases" / "Quenvale";
    std::vector<fs::path> courses;
    for (const auto& e : fs::directory_iterator(brand)) {
      // Hidden folders are not courses.
      if (e.is_directory() && !e.path().filename().string().starts_with(".")) {
        courses.push_back(e.path());
      }
    }
    // Sorted so the same course is picked on every run.
    std::sort(courses.begin(), courses.end());
    ASSERT_FALSE(courses.empty());
    const std::string course = courses.front().filename().string();
    // "loop" points from the brand folder back to Databases.
    fs::create_directory_symlink("..", brand / "loop");
    fs::create_directory_symlink(course, brand / ("~" + course));  // listed after every course

    // Counted on the plain copy, whose walk these rows and counts must equal.
    const int tables = walkedTableCount(plain);
    std::vector<Json> outs;
    for (const fs::path& install : {plain, linked}) {
      std::vector<std::string> args{"check", "--install", install.string(), "--format", "json"};
      if (repair) args.push_back("--repair");
      const ChildRun run = runVeldiag(args);
      EXPECT_EQ(run.exitCode, 1) << describe(run);
      outs.push_back(parseJson(run));
    }
    // The rows without their installation folder, which differs.
    auto rows = [](const Json& out) {
      std::vector<std::string> rows;
      // Taken by value, so erasing fields does not change the parsed output.
      for (Json p : out.value("problems", Json::array())) {
        p.erase("file");
        // Only present fields are blanked, so a row without a backup still compares as without
        // one.
        if (p.contains("fix_backup_folder")) p["fix_backup_folder"] = "";
        if (p.contains("repair")) p["repair"]["backup_folder"] = "";
        rows.push_back(p.dump());
      }
      return rows;
    };
    // Same rows in the same order, so the links neither added rows nor changed any action.
    EXPECT_EQ(rows(outs[1]), rows(outs[0]));
    for (const char* count : {"tables_checked", "problems", "critical", "repaired", "backups"}) {
      // Different defaults on the two sides make a count missing in both fail too.
      EXPECT_EQ(outs[1]["summary"].value(count, -1), outs[0]["summary"].value(count, -2)) << count;
    }
    EXPECT_EQ(outs[0]["summary"].value("tables_checked", -1), tables);
    // The plain copy reports an empty list, not a missing key.
    EXPECT_EQ(outs[0].value("links_not_followed", Json()), Json::array());
    const Json links = outs[1].value("links_not_followed", Json());
    // Exactly two links were skipped, listed loop first and the course's second name after it.
    ASSERT_EQ(links.size(), 2u) << links.dump();
    EXPECT_TRUE(links[0].value("path", "").ends_with("\\loop")) << links.dump();
    // The loop is reported as the same folder as Databases.
    EXPECT_TRUE(links[0].value("same_as", "").ends_with("\\Databases")) << links.dump();
    EXPECT_TRUE(links[1].value("path", "").ends_with("\\~" + course)) << links.dump();
    EXPECT_TRUE(links[1].value("same_as", "").ends_with("\\" + course)) << links.dump();
  }
}

// A repair cut short by a crash left users.dbf in its backup: a read-only check changes nothing
// and says it would put it back; a writing check puts it back before it walks the tables, and
// both list what they recovered.
TEST_F(CheckCommandTest, ARepairCutShortIsRecoveredBeforeTheWalk) {
  // A clean copy in which users.dbf is moved into a stamped backup folder, with a manifest saying
  // it was backed up. This is how a repair stopped between backup and rebuild would leave it.
  const fs::path install = copyOf(clean(), "recovered");
  const fs::path users = install / "Databases" / "Quenvale" / "users.dbf";
  const std::string bytes = readBytes(users);
  const fs::path backup =
      backupFolderOf(install) / "20261212_101010" / "databases" / "quenvale" / "users.dbf";
  fs::create_directories(backup.parent_path());
  // A rename, so the table is absent from its place, as after an interrupted repair.
  fs::rename(users, backup);
  const Json manifest = {
      {"installation", "../../../../.."},
      {"table", "users"},
      {"hostTable", "Databases/Quenvale/users.dbf"},
      {"reason", "the engine refused the table"},
      {"backupFolder", ""},
      {"stamp", "2026-12-12 10:10:10"},
      {"state", "backed-up"},
      {"files",
       {{{"original", "Databases/Quenvale/users.dbf"},
         {"backup", "DiagnosticInfo/Backup/20261212_101010/databases/quenvale/users.dbf"},
         {"existed", true},
         {"size", bytes.size()}}}},
      {"temporaries", Json::array()},
      {"outcome", ""}};
  // Written next to the backed-up table under the table's name, with the suffix manifestCount
  // looks for.
  writeFile(backup.parent_path() / "users.repair.json", manifest.dump(2));
  // Taken after the manifest is written, so only changes by the runs count.
  const auto before = snapshot(install);

  static const struct {
    const char* name;
    const char* option;
    const char* action;
  } kRuns[] = {{"read-only", "--read-only", "would restore"}, {"writing", "--repair", "restored"}};
  for (const auto& r : kRuns) {
    SCOPED_TRACE(r.name);
    const ChildRun run =
        runVeldiag({"check", "--install", install.string(), r.option, "--format", "json"});
    // Exactly one recovered entry, naming users.dbf.
    const Json recovered = parseJson(run).value("recovered", Json());
    ASSERT_EQ(recovered.size(), 1u) << describe(run);
    EXPECT_TRUE(recovered[0].value("table", "").ends_with("\\users.dbf")) << recovered.dump();
    EXPECT_EQ(recovered[0].value("action", ""), r.action);
    if (std::string(r.option) == "--read-only") {
      // Planning the restore must not touch any entry, the backup and manifest included.
      EXPECT_EQ(differences(before, snapshot(install)), "");
    } else {
      // After the restore the clean sample shows no problem, so the run exits 0.
      EXPECT_EQ(run.exitCode, 0) << describe(run);
      // The table is back with its original bytes.
      EXPECT_EQ(readBytes(users), bytes);
    }
  }
}

// The live records of every table below the database folder, by path relative to it; -1 for a
// table the engine refuses. Backups and the check's own files lie outside it.
std::map<std::string, int> liveRecordCounts(const fs::path& install) {
  const fs::path databases = install / "Databases" / "Quenvale";
  // A read-only engine of its own, so counting never changes a table.
  dbf::Engine engine(systemEnv());
  // Auto-open is off so the engine does only what these calls ask of it.
  engine.setAutoOpen(false);
  engine.setAccessMode(dbf::AccessMode::kReadOnly);
  std::map<std::string, int> counts;
  for (const auto& entry : fs::recursive_directory_iterator(databases)) {
    if (!entry.is_regular_file() || !equalsIgnoreCase(entry.path().extension().string(), ".dbf")) {
      continue;
    }
    int live = -1;
    // A refused table gives no table object and keeps -1.
    if (std::unique_ptr<dbf::Table> table = engine.open(entry.path())) {
      live = 0;
      // Walks from top with skip(1) until the result is no longer kOk, adding 1 for each record
      // not marked deleted.
      for (int rc = table->top(); rc == dbf::kOk; rc = table->skip(1)) live += !table->isDeleted();
    }
    // Keyed by the path below the database folder, so maps from different copies compare.
    counts[fs::relative(entry.path(), databases).string()] = live;
  }
  return counts;
}

// Each row a run shows, as "location | message".
std::set<std::string> rowsOf(const Json& out) {
  // A set, so duplicate rows collapse and order does not matter when comparing runs.
  std::set<std::string> rows;
  for (const Json& p : out.value("problems", Json::array())) {
    // Location and message alone; actions may differ between two concurrent runs.
    rows.insert(p.value("location", "") + " | " + p.value("message", ""));
  }
  return rows;
}

// One check alone gives the true rows and the counts a repair leaves. In several rounds two
// repairing checks then run at once on the same copy: both must end with 0 or 1, show only true
// rows, and leave every table as before or as repaired.
TEST_F(CheckCommandTest, TwoRepairingChecksAtOnceBothFinishLoseNothingAndShowOnlyTrueRows) {
  // What one check alone finds and leaves.
  const fs::path alone = copyOf(damaged(), "concurrent_alone");
  // Live counts before any repair: the state a table keeps when a change gives way to the other
  // check.
  const std::map<std::string, int> before = liveRecordCounts(alone);
  const ChildRun single =
      runVeldiag({"check", "--install", alone.string(), "--repair", "--format", "json"});
  ASSERT_EQ(single.exitCode, 1) << describe(single);
  const std::set<std::string> trueRows = rowsOf(parseJson(single));
  // Live counts after one check alone: the state one complete repair leaves.
  const std::map<std::string, int> repaired = liveRecordCounts(alone);

  // Started together, both walk into the damaged tables while the other rebuilds or fixes them.
  constexpr int kRounds = 3;
  for (int round = 1; round <= kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // A new copy each round, so each round starts from the damaged sample.
    const fs::path install = copyOf(damaged(), "concurrent_" + std::to_string(round));
    const std::vector<std::string> args{"check",    "--install", install.string(),
                                        "--repair", "--format",  "json"};
    ChildRun runs[2];
    // The second child starts on another thread, so both walk the same copy at the same time.
    std::thread other([&] { runs[1] = runVeldiag(args); });
    runs[0] = runVeldiag(args);
    // Joined before runs[1] is read.
    other.join();

    for (const ChildRun& run : runs) {
      // Exit 2 or anything else would mean a run failed instead of finishing.
      ASSERT_TRUE(run.exitCode == 0 || run.exitCode == 1) << describe(run);
      for (const std::string& row : rowsOf(parseJson(run))) {
        // A row absent from the lone run's set would be a problem the concurrent rebuilds or
        // removals made up.
        EXPECT_TRUE(trueRows.contains(row)) << "a row no fault stands behind: " << row;
      }
    }
    // Every table as one check leaves it, or as it was where a fix gave way to the other check
    // (which then held the table); a table gone is one a fix removed.
    const std::map<std::string, int> after = liveRecordCounts(install);
    std::set<std::string> tables;
    // Names from all three maps, so a table present in only one is still checked.
    for (const auto* counts : {&before, &repaired, &after}) {
      for (const auto& [table, live] : *counts) tables.insert(table);
    }
    auto countIn = [](const std::map<std::string, int>& counts, const std::string& table) {
      auto found = counts.find(table);
      // A missing table reads "gone", so a table removed by the lone repair also passes when it is
      // gone after.
      return found == counts.end() ? std::string("gone") : std::to_string(found->second);
    };
    for (const std::string& table : tables) {
      const std::string now = countIn(after, table);
      // For example, a table at 40 live records before and 37 after the lone repair must now hold
      // 40 or 37.
      EXPECT_TRUE(now == countIn(repaired, table) || now == countIn(before, table))
          << table << ": " << now << " live records; one check leaves " << countIn(repaired, table)
          << ", " << countIn(before, table) << " before";
    }
  }
}

TEST_F(CheckCommandTest, WithoutInstallTheInstallationIsFoundAsStartUpFindsIt) {
  // Each value names what is placed in the prefix before the run.
  enum class Machine { kNone, kNoneWithBrokenShortcut, kFixed, kShortcut, kTwo };
  static const struct {
    const char* name;
    Machine machine;
    int exitCode;
    // Every listed piece must appear in stderr.
    std::vector<std::string> stderrHas;
  } kCases[] = {
      {"one in a fixed folder", Machine::kFixed, 0, {}},
      {"one through the common desktop's shortcut", Machine::kShortcut, 0, {}},
      {"two, not on a terminal",
       Machine::kTwo,
       2,
       {"found in multiple locations", "  C:\\Quenvale\n", "  C:\\Program Files\\Quenvale\n",
        "--install"}},
      {"none",
       Machine::kNone,
       2,
       {"no Quenvale installation found", "(the program's folder)", "  C:\\Quenvale\n",
        "  C:\\Program Files\\Quenvale\n",
        "common desktop: (no such folder: ", "drive_c/users/Public/Desktop)",
        "user's desktop: (no such folder: ", "drive_c/users/tester/Desktop)",
        "shortcuts on the desktop: (no such folder: ", "--install DIR"}},
      {"none, a shortcut that cannot be read",
       Machine::kNoneWithBrokenShortcut,
       2,
       {"common desktop: C:\\users\\Public\\Desktop\n",
        "shortcut C:\\users\\Public\\Desktop\\broken.lnk could not be read: "}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // The case's enum value names its prefix, so each case gets its own.
    const fs::path prefix = machine(std::to_string(int(c.machine)));
    const fs::path driveC = prefix / "drive_c";
    const fs::path publicDesktop = driveC / "users" / "Public" / "Desktop";
    switch (c.machine) {
      case Machine::kNone:
        break;
      case Machine::kNoneWithBrokenShortcut:
        fs::create_directories(publicDesktop);
        // A one-byte file cannot be read as a shortcut.
        writeFile(publicDesktop / "broken.lnk", "L");
        break;
      case Machine::kFixed:
        // The clean installation at C:\Quenvale, a folder searched without any shortcut.
        fs::copy(installOf(clean()), driveC / "Quenvale", fs::copy_options::recursive);
        break;
      case Machine::kShortcut: {
        fs::copy(installOf(clean()), driveC / "Apps", fs::copy_options::recursive);
        fs::create_directories(publicDesktop);
        // The shortcut on the common desktop targets an executable in C:\Apps, where the clean
        // installation was copied.
        std::vector<uint8_t> link = sample::shellLink({"C:\\Apps\\veldrin.exe", true, "", ""});
        writeFile(publicDesktop / "Veldrin.lnk", std::string(link.begin(), link.end()));
        break;
      }
      case Machine::kTwo:
        // Two folders, each with a stub quengame.exe, are enough to count as installations and
        // make discovery ambiguous.
        for (const char* folder : {"Quenvale", "Program Files/Quenvale"}) {
          fs::create_directories(driveC / folder);
          writeFile(driveC / folder / "quengame.exe", "MZ");
        }
        break;
    }
    ChildSettings settings;
    settings.environment = machineEnvironment(prefix);
    // No --install and no terminal, so more than one find is an error, not a picker.
    const ChildRun run = runVeldiag({"check"}, settings);
    EXPECT_EQ(run.exitCode, c.exitCode) << describe(run);
    for (const std::string& text : c.stderrHas) {
      EXPECT_NE(run.err.find(text), std::string::npos) << text << "\n" << describe(run);
    }
    if (c.exitCode == 0) {
      // A found clean installation prints a summary with zero problems.
      EXPECT_NE(run.out.find(" tables checked, 0 problems"), std::string::npos) << describe(run);
    } else {
      // Every failure case prints nothing on stdout.
      EXPECT_EQ(run.out, "") << describe(run);
    }
  }
}

// With the clean installation at C:\Quenvale and the damaged one at C:\Program Files\Quenvale, the
// terminal picker lists both in that order. What is typed decides which is checked, and the exit
// code shows which.
TEST_F(CheckCommandTest, OnATerminalSeveralInstallationsAreOfferedInAPicker) {
  const fs::path prefix = machine("picker");
  fs::copy(installOf(clean()), prefix / "drive_c" / "Quenvale", fs::copy_options::recursive);
  fs::create_directories(prefix / "drive_c" / "Program Files");
  fs::copy(installOf(damaged()), prefix / "drive_c" / "Program Files" / "Quenvale",
           fs::copy_options::recursive);
  static const struct {
    const char* name;
    const char* typed;
    int exitCode;  // 0: the clean first entry was checked, 1: the damaged second
    int askedAgain;
  } kCases[] = {
      {"Enter takes the first, as Next", "\n", 0, 0},
      {"a number takes that entry", "2\n", 1, 0},
      {"what is no entry is asked again", "0\n3\nx\n 2 \n", 1, 3},
      {"the end of input takes the first", "\x04", 0, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ChildSettings settings;
    settings.environment = machineEnvironment(prefix);
    settings.stdoutIsTerminal = true;
    settings.terminalInput = c.typed;
    // Colour is off so the picker text compares without escapes.
    settings.noColor = "1";
    // Read-only, because the installations are copies the cases share.
    const ChildRun run = runVeldiag({"check", "--read-only"}, settings);
    EXPECT_EQ(run.exitCode, c.exitCode) << describe(run);
    // Terminal output ends lines in CR LF, so the list is matched with them.
    EXPECT_NE(run.out.find("Quenvale software was found in multiple locations. Please select the "
                           "location you would like to diagnose:\r\n  1) C:\\Quenvale\r\n  2) "
                           "C:\\Program Files\\Quenvale\r\n"),
              std::string::npos)
        << describe(run);
    size_t again = 0;
    // Each reprompt prints this text once, so counting occurrences counts the rejected answers.
    for (size_t at = run.out.find("Please enter a number"); at != std::string::npos;
         at = run.out.find("Please enter a number", at + 1)) {
      ++again;
    }
    EXPECT_EQ(again, size_t(c.askedAgain)) << describe(run);
  }
}

}  // namespace
}  // namespace veldiag::cli
