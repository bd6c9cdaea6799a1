// `veldiag check`: the database check of the main window without the window. It walks the
// installation's database folder, prints the same rows the window's problem list shows (as a
// table, in the product's CSV form, or as JSON with the repair details), and ends with 0 when no
// row is shown, 1 when rows are, 2 on usage or I/O errors. --read-only opens every table
// read-only and changes nothing; Ctrl-C stops between two tables and lists what was found.
#include <fmt/format.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "cli/commands.h"
#include "diagnosis/diagnose_folder.h"
#include "diagnosis/fix_backup.h"
#include "diagnosis/grid_csv.h"
#include "diagnosis/problem_row.h"
#include "diagnosis/table_checks.h"
#include "fileaccess/access_state.h"
#include "fileaccess/file_helpers.h"
#include "platform/host.h"
#include "platform/terminal.h"
#include "tablestore/engine_session.h"
#include "tablestore/repair_backup.h"
#include "tablestore/repair_manifest.h"
#include "tablestore/table_repair.h"

namespace veldiag::cli {
namespace {

struct CheckOptions {
  std::string install;
  bool repair = false;
  bool readOnly = false;
  std::string format = "text";
};

class CommandLineWindow : public diagnosis::DiagnosisWindow {
 public:
  explicit CommandLineWindow(bool showProgress) : m_showProgress(showProgress) {}
  void NotifyProgress(int16_t percent) override {
    ++tablesChecked;
    if (m_showProgress) std::fprintf(stderr, "\rChecking tables... %3d%%", int(percent));
  }
  bool DiagnoseCancelled() override {
    cancelled = platform::interruptRequested();
    return cancelled;
  }
  void endProgress() {
    if (m_showProgress && tablesChecked > 0) std::fputs("\r\033[K", stderr);
  }
  int tablesChecked = 0;
  bool cancelled = false;

 private:
  bool m_showProgress;
};

// The installation folder as Windows path text: given as such, or a host folder.
std::string installText(const std::string& given) {
  bool windowsText = given.size() >= 2 && (given[1] == ':' || given.rfind("\\\\", 0) == 0);
  if (windowsText) return given;
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(given, ec);
  return platform::toWindowsPath(ec ? std::filesystem::path(given) : absolute);
}

std::string actionText(const diagnosis::TableProblem& p, const diagnosis::ProblemRow& row) {
  if (!p.FixFailure.empty()) return row.ActionTaken + " (not done: " + p.FixFailure + ")";
  if (p.PlannedFix.empty()) return row.ActionTaken;
  return row.ActionTaken + " (" + p.PlannedFix + ")";
}

const char* ansiColour(const diagnosis::Rgb& c) {
  if (c == diagnosis::kRed) return "\033[31m";
  if (c == diagnosis::kGreen) return "\033[32m";
  return "\033[34m";
}

void printText(const std::vector<diagnosis::TableProblem>& problems, bool colour) {
  std::vector<diagnosis::GridRow> rows;
  std::vector<diagnosis::Rgb> colours;
  rows.push_back({"Location", "Table Name", "Error", "Action Taken"});
  for (const diagnosis::TableProblem& p : problems) {
    if (p.Message == diagnosis::kIgnoreText) continue;
    diagnosis::ProblemRow row =
        diagnosis::MakeProblemRow(p.FilePath, p.TableName, p.Message, p.Repair, p.Critical);
    rows.push_back({row.Location, row.TableName, row.Error, actionText(p, row)});
    colours.push_back(row.Colour);
  }
  if (rows.size() == 1) return;
  size_t widths[4] = {0, 0, 0, 0};
  for (const auto& r : rows) {
    for (size_t i = 0; i < 4; ++i) widths[i] = std::max(widths[i], r[i].size());
  }
  for (size_t n = 0; n < rows.size(); ++n) {
    std::string line;
    for (size_t i = 0; i < 4; ++i) {
      line += fmt::format("{:<{}}", rows[n][i], i == 3 ? 0 : widths[i] + 2);
    }
    if (colour && n > 0) {
      std::printf("%s%s\033[0m\n", ansiColour(colours[n - 1]), line.c_str());
    } else {
      std::printf("%s\n", line.c_str());
    }
  }
}

std::string colourText(const diagnosis::Rgb& c) {
  return fmt::format("{},{},{}", c.red, c.green, c.blue);
}

void printJson(const std::vector<diagnosis::TableProblem>& problems,
               const nlohmann::json& summary) {
  nlohmann::json list = nlohmann::json::array();
  for (const diagnosis::TableProblem& p : problems) {
    diagnosis::ProblemRow row =
        diagnosis::MakeProblemRow(p.FilePath, p.TableName, p.Message, p.Repair, p.Critical);
    nlohmann::json item = {
        {"table", p.TableName},
        {"file", p.FilePath},
        {"location", row.Location},
        {"message", p.Message},
        {"action", row.ActionTaken},
        {"critical", p.Critical},
        {"colour", colourText(row.Colour)},
        {"shown", p.Message != diagnosis::kIgnoreText},
    };
    if (!p.PlannedFix.empty()) item["would"] = p.PlannedFix;
    if (!p.FixBackupFolder.empty()) item["fix_backup_folder"] = p.FixBackupFolder;
    if (!p.FixFailure.empty()) item["fix_failure"] = p.FixFailure;
    if (auto outcome = tablestore::lastRepairOutcome(p.FilePath)) {
      item["repair"] = {
          {"rebuilt", outcome->repaired},
          {"records_found", outcome->recordsFound},
          {"live_records_found", outcome->liveRecordsFound},
          {"records_copied", outcome->recordsCopied},
          {"records_lost", outcome->recordsLost},
          {"backup_folder", outcome->backupFolder},
          {"failure", outcome->failure},
      };
    }
    list.push_back(item);
  }
  nlohmann::json out = {{"problems", list}, {"summary", summary}};
  std::printf("%s\n", out.dump(2, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
}

size_t manifestCount() {
  std::filesystem::path root = tablestore::backupRoot();
  if (root.empty()) return 0;
  return tablestore::findManifests(root).size();
}

int runCheck(const CheckOptions& options) {
  if (options.install.empty()) {
    std::fputs("veldiag check: --install DIR is required (the installation folder)\n", stderr);
    return kExitError;
  }
  if (options.readOnly && options.repair) {
    std::fputs(
        "veldiag check: --read-only runs no repair; --repair only changes what the rows "
        "say would be done\n",
        stderr);
  }
  fileaccess::setAppPath(installText(options.install));
  std::string databases = fileaccess::AppPath() + "\\Databases\\Quenvale";
  if (!fileaccess::FolderExists(databases)) {
    std::fprintf(stderr, "veldiag check: no database folder %s\n", databases.c_str());
    return kExitError;
  }
  tablestore::InitEngine();
  diagnosis::clearFixBackups();
  size_t backupsBefore = options.readOnly ? 0 : manifestCount();

  platform::InterruptCatcher interrupts;
  CommandLineWindow window(options.format == "text" &&
                           platform::isTerminal(platform::StandardStream::kError));
  diagnosis::DiagnoseOptions diagnoseOptions;
  diagnoseOptions.autoRepair = options.repair;
  diagnoseOptions.readOnly = options.readOnly;
  std::vector<diagnosis::TableProblem> problems =
      diagnosis::DiagnoseFolder(databases, window, diagnoseOptions);
  window.endProgress();
  interrupts.release();

  size_t shown = 0, critical = 0, repaired = 0;
  for (const diagnosis::TableProblem& p : problems) {
    if (p.Message == diagnosis::kIgnoreText) continue;
    ++shown;
    if (p.Critical && p.Repair == 0) ++critical;
    if (p.Repair != 0) ++repaired;
  }
  size_t backups = options.readOnly ? 0 : manifestCount() - backupsBefore;
  std::string backupRoot = tablestore::backupRoot().empty()
                               ? std::string()
                               : platform::toWindowsPath(tablestore::backupRoot());

  if (options.format == "csv") {
    std::vector<diagnosis::GridRow> rows;
    rows.push_back({"Location", "Table Name", "Error", "Action Taken"});
    for (const diagnosis::TableProblem& p : problems) {
      if (p.Message == diagnosis::kIgnoreText) continue;
      diagnosis::ProblemRow row =
          diagnosis::MakeProblemRow(p.FilePath, p.TableName, p.Message, p.Repair, p.Critical);
      rows.push_back({row.Location, row.TableName, row.Error, row.ActionTaken});
    }
    std::string csv = diagnosis::GridToCsv(rows);
    std::fwrite(csv.data(), 1, csv.size(), stdout);
  } else if (options.format == "json") {
    nlohmann::json summary = {
        {"tables_checked", window.tablesChecked},
        {"problems", shown},
        {"critical", critical},
        {"repaired", repaired},
        {"backups", backups},
        {"backup_root", backupRoot},
        {"cancelled", window.cancelled},
        {"read_only", options.readOnly},
    };
    printJson(problems, summary);
  } else {
    // NO_COLOR turns colour off when it is set to anything but the empty text.
    const char* noColour = std::getenv("NO_COLOR");
    bool colour = platform::isTerminal(platform::StandardStream::kOutput) &&
                  (noColour == nullptr || *noColour == '\0');
    printText(problems, colour);
    std::printf(
        "%s%d tables checked, %zu problems, %zu critical, %zu repaired, %zu backups written%s\n",
        window.cancelled ? "Cancelled: " : "", window.tablesChecked, shown, critical, repaired,
        backups, backups > 0 ? (" in " + backupRoot).c_str() : "");
  }
  // Rows that never reached their reader are an I/O error, not a result.
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
    std::fprintf(stderr, "veldiag check: cannot write the output: %s\n", std::strerror(errno));
    return kExitError;
  }
  return shown > 0 ? kExitProblems : kExitOk;
}

}  // namespace

void addCheckCommand(CLI::App& app, CommandContext& context) {
  auto options = std::make_shared<CheckOptions>();
  CLI::App* check = app.add_subcommand(
      "check", "Check every table of the installation against its definition and list problems");
  check->add_option("--install", options->install,
                    "Installation folder (host path, or Windows path text such as C:\\Quenvale)");
  check->add_flag("--repair", options->repair, "Automatically Repair Tables");
  check->add_flag("--read-only", options->readOnly,
                  "Write nothing; say for each row what a run would do");
  check->add_option("--format", options->format, "Output: text, csv or json")
      ->check(CLI::IsMember({"text", "csv", "json"}));
  check->callback([options, &context] { context.exitCode = runCheck(*options); });
}

}  // namespace veldiag::cli
