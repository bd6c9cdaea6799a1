// `veldiag check`: the database check of the main window without the window. It runs the core's
// check of the installation (diagnosis/check_installation.h) and renders its report: the same
// rows the window's problem list shows, as a table, in the product's CSV form, or as JSON with the
// repair details; it ends with 0 when no row is shown, 1 when rows are, 2 on usage or I/O errors.
// --read-only opens every table read-only and changes nothing; Ctrl-C stops between two tables and
// lists what was found.
#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <stop_token>
#include <string>

#include "cli/commands.h"
#include "cli/installation_choice.h"
#include "cli/interrupt_watch.h"
#include "diagnosis/check_installation.h"
#include "diagnosis/grid_csv.h"
#include "diagnosis/problem_row.h"
#include "fileaccess/installation.h"
#include "platform/terminal.h"

namespace veldiag::cli {
namespace {

// Filled by CLI11 as it parses. An empty install leaves the choice to chooseInstallation, and
// format is held to text, csv or json by the check added in setupCheckCommand.
struct CheckOptions {
  std::string install;
  bool repair = false;
  bool readOnly = false;
  std::string format = "text";
};

// A failed fix wins over a planned one. With ActionTaken "A", FixFailure "F" and PlannedFix "P",
// the text is "A (not done: F)"; with only "P" it is "A (P)".
std::string actionText(const diagnosis::TableProblem& p, const diagnosis::ProblemRow& row) {
  if (!p.FixFailure.empty()) return row.ActionTaken + " (not done: " + p.FixFailure + ")";
  if (p.PlannedFix.empty()) return row.ActionTaken;
  return row.ActionTaken + " (" + p.PlannedFix + ")";
}

// Only red and green are told apart; any other colour prints as blue.
const char* ansiColour(const diagnosis::Rgb& c) {
  if (c == diagnosis::kRed) return "\033[31m";
  if (c == diagnosis::kGreen) return "\033[32m";
  return "\033[34m";
}

// Builds a header row from kProblemHeaders, then one row per shown problem. Each column but the
// last is padded to its widest cell plus two, so a column whose widest cell is 12 characters takes
// 14. The last column is written unpadded.
void printText(const diagnosis::CheckReport& report, bool colour) {
  std::vector<diagnosis::ShownRow> shown = diagnosis::ShownRows(report);
  // With no shown rows, not even the header is printed.
  if (shown.empty()) return;
  std::vector<diagnosis::GridRow> rows;
  rows.push_back(diagnosis::GridRow(std::begin(diagnosis::kProblemHeaders),
                                    std::end(diagnosis::kProblemHeaders)));
  for (const diagnosis::ShownRow& s : shown) {
    rows.push_back({s.row.Location, s.row.TableName, s.row.Error, actionText(*s.problem, s.row)});
  }
  size_t widths[4] = {0, 0, 0, 0};
  for (const auto& r : rows) {
    for (size_t i = 0; i < 4; ++i) widths[i] = std::max(widths[i], r[i].size());
  }
  for (size_t n = 0; n < rows.size(); ++n) {
    std::string line;
    for (size_t i = 0; i < 4; ++i) {
      line += fmt::format("{:<{}}", rows[n][i], i == 3 ? 0 : widths[i] + 2);
    }
    // Row 0 is the header and stays uncoloured. Row n belongs to shown[n - 1], and each coloured
    // line ends with a reset.
    if (colour && n > 0) {
      std::printf("%s%s\033[0m\n", ansiColour(shown[n - 1].row.Colour), line.c_str());
    } else {
      std::printf("%s\n", line.c_str());
    }
  }
}

std::string colourText(const diagnosis::Rgb& c) {
  return fmt::format("{},{},{}", c.red, c.green, c.blue);
}

// Lists every problem of the report, shown or not, with the location, action and colour that
// MakeProblemRow gives it. The "shown" key tells which rows the window would show. Keys for a
// planned fix, backup folder, failure and repair outcome appear only when there is one.
void printJson(platform::Env& env, const diagnosis::CheckReport& report) {
  nlohmann::json list = nlohmann::json::array();
  for (const diagnosis::TableProblem& p : report.problems) {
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
        {"shown", p.Shown},
    };
    if (!p.PlannedFix.empty()) item["would"] = p.PlannedFix;
    if (!p.FixBackupFolder.empty()) item["fix_backup_folder"] = p.FixBackupFolder;
    if (!p.FixFailure.empty()) item["fix_failure"] = p.FixFailure;
    if (const tablestore::RepairOutcome* outcome = report.repairOf(p.FilePath)) {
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
  nlohmann::json summary = {
      {"tables_checked", report.tablesChecked},
      {"problems", report.shown},
      {"critical", report.critical},
      {"repaired", report.repaired},
      {"backups", report.backups()},
      {"backup_root", report.backupRoot},
      {"cancelled", report.cancelled},
      {"read_only", report.readOnly},
  };
  nlohmann::json links = nlohmann::json::array();
  for (const diagnosis::SkippedFolder& link : report.linksNotFollowed) {
    links.push_back({{"path", link.path}, {"same_as", link.sameAs}});
  }
  nlohmann::json recovered = nlohmann::json::array();
  for (const tablestore::RecoveryAction& r : report.recovered) {
    // r.table is turned into Windows path text through env.
    nlohmann::json item = {{"table", env.toWindows(r.table)}, {"action", r.action}};
    if (!r.status.isOk()) item["failure"] = r.status.toString();
    recovered.push_back(item);
  }
  nlohmann::json out = {{"problems", list},
                        {"summary", summary},
                        {"links_not_followed", links},
                        {"recovered", recovered}};
  // Indents by two, leaves non-ASCII characters unescaped, and replaces invalid UTF-8 with U+FFFD
  // instead of throwing.
  std::printf("%s\n", out.dump(2, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
}

int runCheck(platform::Env& env, const CheckOptions& options) {
  InstallationChoice choice = chooseInstallation(env, "check", options.install);
  if (!choice.installation) return choice.exitCode;
  // Both flags together only print this note; the run goes on with both passed to the check.
  if (options.readOnly && options.repair) {
    std::fputs(
        "veldiag check: --read-only runs no repair; --repair only changes what the rows "
        "say would be done\n",
        stderr);
  }
  const fileaccess::Installation& installation = *choice.installation;
  diagnosis::CheckOptions checkOptions;
  checkOptions.repair = options.repair;
  checkOptions.readOnly = options.readOnly;

  // Progress goes to stderr only for the text format and only when stderr is a terminal. "\r"
  // rewrites the same line, as in "Checking tables...  42%".
  bool showProgress =
      options.format == "text" && platform::isTerminal(platform::StandardStream::kError);
  bool progressShown = false;
  diagnosis::Progress progress = [&](int16_t percent) {
    // Set even when nothing is drawn, which is why the erase below also tests showProgress.
    progressShown = true;
    if (showProgress) std::fprintf(stderr, "\rChecking tables... %3d%%", int(percent));
  };
  Result<diagnosis::CheckReport> checked = [&] {
    // The watch lives only inside this lambda, so it exists for the length of the check and is
    // gone before any output is written.
    InterruptWatch interrupt;
    return diagnosis::checkInstallation(installation, checkOptions, progress, interrupt.token());
  }();
  if (showProgress && progressShown) std::fputs("\r\033[K", stderr);
  if (!checked) {
    // The only failure is the missing database folder, a usage error.
    std::fprintf(stderr, "veldiag check: %s\n", checked.status().message().c_str());
    return kExitError;
  }
  const diagnosis::CheckReport& report = checked.value();

  if (options.format == "csv") {
    // The CSV text is written as raw bytes with fwrite.
    std::string csv = diagnosis::GridToCsv(diagnosis::ProblemGrid(report));
    std::fwrite(csv.data(), 1, csv.size(), stdout);
  } else if (options.format == "json") {
    printJson(*installation.env, report);
  } else {
    // NO_COLOR turns colour off when it is set to anything but the empty text.
    const char* noColour = std::getenv("NO_COLOR");
    bool colour = platform::isTerminal(platform::StandardStream::kOutput) &&
                  (noColour == nullptr || *noColour == '\0');
    // The summary line follows even when no row was printed.
    printText(report, colour);
    std::printf("%s\n", diagnosis::summaryLine(report).c_str());
  }
  // Rows that never reached their reader are an I/O error, not a result.
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
    std::fprintf(stderr, "veldiag check: cannot write the output: %s\n", std::strerror(errno));
    return kExitError;
  }
  // Only shown rows count, so problems that JSON lists with shown false do not lead to exit code
  // 1.
  return report.shown > 0 ? kExitProblems : kExitOk;
}

}  // namespace

void setupCheckCommand(CLI::App& app, CommandContext& context) {
  // Held by shared_ptr because CLI11 writes into these fields while parsing and the callback runs
  // after this function returns. context is captured by reference, so it must outlive the parse.
  auto options = std::make_shared<CheckOptions>();
  CLI::App* check = app.add_subcommand(
      "check", "Check every table of the installation against its definition and list problems");
  check->add_option("--install", options->install,
                    "Installation folder (host path, or Windows path text such as C:\\Quenvale); "
                    "without it, the one the product's start-up finds (a picker on a terminal "
                    "when there are several)");
  check->add_flag("--repair", options->repair, "Automatically Repair Tables");
  check->add_flag("--read-only", options->readOnly,
                  "Write nothing; say for each row what a run would do");
  check->add_option("--format", options->format, "Output: text, csv or json")
      ->check(CLI::IsMember({"text", "csv", "json"}));
  check->callback([options, &context] { context.exitCode = runCheck(context.env, *options); });
}

}  // namespace veldiag::cli
