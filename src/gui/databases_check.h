// The Databases tab's check ("Check Databases"): cmdTry starts the core's check of the
// installation on a worker thread (CheckRunner) and reads "Cancel" while it runs (DiagnoseState
// 1); a click then asks the check to stop after the table under way. The progress bar vseDBProg
// shows the core's percentages, chkAutoRepair decides repair, Enter in txtLogout starts the check
// when cmdTry is enabled. At the end the problem grid flexFeedback lists the report's shown rows
// (lblNothingMsg hidden, columns fitted) and a critical row left unrepaired flags the tab; a check
// that cannot run (no database folder) is said in a message box. Selecting a row shows its detail
// in txtIssues.
//
// Another job may run the check instead (the menu's upload): while it runs, the tab looks and
// behaves as during a check of its own (its progress on vseDBProg, cmdTry reading "Cancel" and
// stopping that job), and its report is shown as one of its own.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <string>

#include "diagnosis/check_installation.h"
#include "fileaccess/installation.h"
#include "gui/check_runner.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QStandardItemModel;

namespace veldiag::gui {

class GridView;

struct DatabasesTabControls {
  QPushButton* cmdTry = nullptr;
  QCheckBox* chkAutoRepair = nullptr;
  QProgressBar* vseDBProg = nullptr;
  GridView* flexFeedback = nullptr;
  QStandardItemModel* problems = nullptr;
  QLabel* lblNothingMsg = nullptr;
  QPlainTextEdit* txtIssues = nullptr;
  QLineEdit* txtLogout = nullptr;
};

class DatabasesCheck : public QObject {
  Q_OBJECT

 public:
  DatabasesCheck(const DatabasesTabControls& controls, QObject* parent);

  // The installation the check walks; cmdTry is enabled from now on.
  void setInstallation(const fileaccess::Installation& installation);

  // DiagnoseState: 0 idle ("Check Databases"), 1 running ("Cancel").
  int diagnoseState() const { return m_state; }
  // The last finished check's report; none before the first or after a check that could not run.
  const std::optional<diagnosis::CheckReport>& lastReport() const { return m_report; }
  CheckRunner& runner() { return m_runner; }

  // A check run by another job begins: the grid is emptied, cmdTry reads "Cancel" and a click on
  // it calls stop. False (nothing changed) while a check runs.
  bool beginOutsideCheck(std::function<void()> stop);
  bool outsideCheckRunning() const { return bool(m_outsideStop); }
  // The share of tables that check has done (0 to 100).
  void showProgress(int percent);
  // A check's report shown as a check of its own that ended shows it (finished or cancelled);
  // lastReport() is this report from now on.
  void showReport(const diagnosis::CheckReport& report);
  // A check that could not run (reason: why), said as for a check of its own.
  void showCheckFailed(const std::string& reason);
  // The other job ended without a report or a reason (it failed after its check failed): the tab
  // is idle again with no report.
  void endOutsideCheck();

 public slots:
  // cmdTry's click: starts the check when idle, asks it to stop when running.
  void cmdTryClicked();

 signals:
  // The check ended (finished, cancelled or failed); the grid is filled.
  void checkEnded();
  // A shown row is critical and was not repaired.
  void databasesProblem();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void setDiagnoseState(int state);
  void startCheck();
  void onFinished(const Result<diagnosis::CheckReport>& result);
  void showEnded(const diagnosis::CheckReport* report, const std::string* failure);
  void showRowDetail();

  DatabasesTabControls m_controls;
  CheckRunner m_runner;
  std::optional<fileaccess::Installation> m_installation;
  std::optional<diagnosis::CheckReport> m_report;
  int m_state = 0;
  // Set while another job's check runs: what a click on cmdTry calls then.
  std::function<void()> m_outsideStop;
};

// The detail text of a grid row as the text box shows it (CR LF as line breaks).
QString detailForTextBox(const QString& detail);

}  // namespace veldiag::gui
