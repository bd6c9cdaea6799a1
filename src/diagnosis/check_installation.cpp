// See check_installation.h.
#include "diagnosis/check_installation.h"

#include <fmt/format.h>

#include <iterator>

#include "base/text.h"
#include "diagnosis/diagnose_folder.h"
#include "diagnosis/run_session.h"
#include "fileaccess/file_helpers.h"
#include "platform/env.h"
#include "tablestore/repair_backup.h"

namespace veldiag::diagnosis {
namespace {

// The driver's window for a caller's progress callback and stop token.
class CallbackWindow : public DiagnosisWindow {
 public:
  CallbackWindow(const Progress& progress, std::stop_token stop)
      : m_progress(progress), m_stop(std::move(stop)) {}
  void NotifyProgress(int16_t percent) override {
    ++tablesChecked;
    if (m_progress) m_progress(percent);
  }
  bool DiagnoseCancelled() override {
    cancelled = m_stop.stop_requested();
    return cancelled;
  }

  int32_t tablesChecked = 0;
  bool cancelled = false;

 private:
  const Progress& m_progress;
  std::stop_token m_stop;
};

}  // namespace

const tablestore::RepairOutcome* CheckReport::repairOf(std::string_view filePath) const {
  std::string lower = toLower(filePath);
  for (auto it = repairs.rbegin(); it != repairs.rend(); ++it) {
    if (it->table == lower) return &*it;
  }
  return nullptr;
}

Result<CheckReport> checkInstallation(const fileaccess::Installation& installation,
                                      const CheckOptions& options, const Progress& progress,
                                      std::stop_token stop) {
  platform::Env& env = *installation.env;
  std::string databases = installation.productDatabasesPath();
  if (!fileaccess::FolderExists(env, databases)) {
    return Status::notFound("no database folder " + databases);
  }
  RunSession run(installation, options.readOnly);
  CheckReport report;
  report.readOnly = options.readOnly;
  // A repair an earlier run left unfinished is seen to first: its table may sit in a backup.
  report.recovered = tablestore::recoverInstallation(env, installation.appPath, options.readOnly);

  CallbackWindow window(progress, std::move(stop));
  report.problems = DiagnoseFolder(run, databases, window, options.repair);
  report.tablesChecked = window.tablesChecked;
  report.cancelled = window.cancelled;
  report.linksNotFollowed = std::move(run.linksNotFollowed);

  for (const TableProblem& p : report.problems) {
    if (!p.Shown) continue;
    ++report.shown;
    if (p.Critical && p.Repair == kNoRepair) ++report.critical;
    if (p.Repair != kNoRepair) ++report.repaired;
  }
  report.backupFolders = run.store.backupsWritten();
  report.repairs = run.store.repairs();
  std::filesystem::path root = tablestore::backupRoot(installation);
  report.backupRoot = root.empty() ? std::string() : env.toWindows(root);
  return report;
}

std::vector<ShownRow> ShownRows(const CheckReport& report) {
  std::vector<ShownRow> rows;
  for (const TableProblem& p : report.problems) {
    if (!p.Shown) continue;
    rows.push_back({&p, MakeProblemRow(p.FilePath, p.TableName, p.Message, p.Repair, p.Critical)});
  }
  return rows;
}

std::vector<GridRow> ProblemGrid(const CheckReport& report) {
  std::vector<GridRow> grid{GridRow(std::begin(kProblemHeaders), std::end(kProblemHeaders))};
  for (const ShownRow& shown : ShownRows(report)) {
    const ProblemRow& row = shown.row;
    grid.push_back({row.Location, row.TableName, row.Error, row.ActionTaken});
  }
  return grid;
}

std::string countsText(const CheckReport& report) {
  return fmt::format("{} tables checked, {} problems, {} critical, {} repaired",
                     report.tablesChecked, report.shown, report.critical, report.repaired);
}

std::string summaryLine(const CheckReport& report) {
  return fmt::format("{}{}, {} backups written{}", report.cancelled ? "Cancelled: " : "",
                     countsText(report), report.backups(),
                     report.backups() > 0 ? " in " + report.backupRoot : "");
}

std::string endText(const CheckReport& report) {
  std::string text;
  if (report.cancelled) {
    text = "The check was cancelled: only the tables checked before the cancel are listed.\n";
  } else if (report.shown == 0) {
    text = "No problems found.\n";
  }
  return text + summaryLine(report) + "\n";
}

}  // namespace veldiag::diagnosis
