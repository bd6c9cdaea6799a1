/*
 * Drives the Databases tab's check along two paths that meet in showEnded. The first is the tab's
 * own check, started by cmdTry or by Enter in txtLogout and run by m_runner, whose finished signal
 * reaches onFinished. The second is an outside check: its owner calls beginOutsideCheck, then
 * showProgress, and ends with showReport, showCheckFailed or endOutsideCheck. m_state is 0 while
 * idle and 1 while either kind runs, and m_outsideStop, set only during an outside check, decides
 * what a click stops. showEnded keeps the report, fills the grid, returns to idle and emits
 * checkEnded.
 */
#include "gui/databases_check.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardItemModel>

#include "gui/grid_view.h"
#include "gui/result_grids.h"

namespace veldiag::gui {

namespace {
constexpr const char* kIdleCaption = "Check Databases";
constexpr const char* kRunningCaption = "Cancel";
}  // namespace

QString detailForTextBox(const QString& detail) {
  QString text = detail;
  // Only CR LF pairs become line breaks; a lone CR is left as it is.
  text.replace("\r\n", "\n");
  return text;
}

DatabasesCheck::DatabasesCheck(const DatabasesTabControls& controls, QObject* parent)
    : QObject(parent), m_controls(controls), m_runner(this) {
  // The idle caption is set at once, before any installation is known.
  setDiagnoseState(0);
  // cmdTry stays disabled until setInstallation, since a check needs an installation to walk.
  m_controls.cmdTry->setEnabled(false);
  connect(m_controls.cmdTry, &QPushButton::clicked, this, &DatabasesCheck::cmdTryClicked);
  // The signal is queued from the worker, so the bar is set on this object's thread.
  connect(&m_runner, &CheckRunner::progress, m_controls.vseDBProg, &QProgressBar::setValue);
  connect(&m_runner, &CheckRunner::finished, this, &DatabasesCheck::onFinished);
  connect(m_controls.flexFeedback->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          &DatabasesCheck::showRowDetail);
  // Clearing the grid removes rows and can leave no current row, so the detail box is refreshed
  // then too; an invalid index empties it.
  connect(m_controls.problems, &QAbstractItemModel::rowsRemoved, this,
          &DatabasesCheck::showRowDetail);
  // The filter lets Enter in txtLogout start the check.
  m_controls.txtLogout->installEventFilter(this);
}

void DatabasesCheck::setInstallation(const fileaccess::Installation& installation) {
  m_installation = installation;
  m_controls.cmdTry->setEnabled(true);
}

void DatabasesCheck::setDiagnoseState(int state) {
  m_state = state;
  if (state == 0) m_controls.cmdTry->setText(kIdleCaption);
  if (state == 1) m_controls.cmdTry->setText(kRunningCaption);
}

void DatabasesCheck::cmdTryClicked() {
  if (m_state == 0) {
    startCheck();
  } else if (m_state == 1) {
    // During an outside check, the stop goes to that job's callback instead of the runner.
    if (m_outsideStop) {
      m_outsideStop();
    } else {
      m_runner.requestStop();
    }
  }
}

bool DatabasesCheck::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_controls.txtLogout && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    // Enter starts a check only when cmdTry is enabled and no check runs. Returning true consumes
    // the key, so the line edit never sees it.
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && m_controls.cmdTry->isEnabled() &&
        m_state == 0) {
      startCheck();
      return true;
    }
  }
  return QObject::eventFilter(watched, event);
}

void DatabasesCheck::startCheck() {
  // Without an installation there is nothing to check, and nothing is reset.
  if (!m_installation) return;
  diagnosis::CheckOptions options;
  options.repair = m_controls.chkAutoRepair->isChecked();
  // The old rows and the old percentage are cleared before the run begins.
  clearGrid(*m_controls.problems);
  m_controls.vseDBProg->setValue(0);
  if (!m_runner.start(*m_installation, options)) return;
  // The caption turns to "Cancel" only once the runner has actually started a run.
  setDiagnoseState(1);
}

void DatabasesCheck::onFinished(const Result<diagnosis::CheckReport>& result) {
  if (result) {
    // Exactly one of the two pointers is non-null, which is how showEnded tells a report from a
    // failure.
    showEnded(&result.value(), nullptr);
  } else {
    showEnded(nullptr, &result.status().message());
  }
}

bool DatabasesCheck::beginOutsideCheck(std::function<void()> stop) {
  // Refused while any check runs, so two checks never share the tab.
  if (m_state != 0) return false;
  m_outsideStop = std::move(stop);
  clearGrid(*m_controls.problems);
  m_controls.vseDBProg->setValue(0);
  setDiagnoseState(1);
  return true;
}

void DatabasesCheck::showProgress(int percent) { m_controls.vseDBProg->setValue(percent); }

void DatabasesCheck::showReport(const diagnosis::CheckReport& report) {
  showEnded(&report, nullptr);
}

void DatabasesCheck::showCheckFailed(const std::string& reason) { showEnded(nullptr, &reason); }

void DatabasesCheck::endOutsideCheck() {
  // No report or reason came, so the previous report is dropped too and lastReport() is empty.
  m_outsideStop = nullptr;
  m_report.reset();
  clearGrid(*m_controls.problems);
  setDiagnoseState(0);
}

void DatabasesCheck::showEnded(const diagnosis::CheckReport* report, const std::string* failure) {
  // Cleared first, so a click after the end no longer calls the outside job's stop.
  m_outsideStop = nullptr;
  m_controls.lblNothingMsg->hide();
  if (report) {
    m_report = *report;
    // A true result from fillProblemGrid emits databasesProblem, which the main window turns into
    // the Databases tab's blink.
    if (fillProblemGrid(*m_controls.problems, *m_report)) emit databasesProblem();
    // How the check ended, until a row is chosen: the command line's summary, and whether the
    // list is whole.
    m_controls.txtIssues->setPlainText(
        QString::fromStdString(diagnosis::endText(*m_report)).trimmed());
  } else {
    m_report.reset();
    // A check that failed leaves no report and an empty grid, so lastReport() and the grid agree.
    clearGrid(*m_controls.problems);
  }
  m_controls.flexFeedback->show();
  autoSizeGridColumns(*m_controls.flexFeedback);
  // The state is idle again before the message box opens and before checkEnded, so listeners see
  // the tab ready for another check.
  setDiagnoseState(0);
  if (failure) {
    // Said without waiting for the user: the window stays usable while the box is up.
    auto* box = new QMessageBox(
        QMessageBox::Warning, "Check Databases",
        "The databases could not be checked.\n\n" + QString::fromStdString(*failure),
        QMessageBox::Ok, m_controls.cmdTry->window());
    box->setObjectName("checkFailedBox");
    // The box is created with new and deletes itself on close; open() shows it without blocking
    // this call.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
  }
  emit checkEnded();
}

void DatabasesCheck::showRowDetail() {
  const QModelIndex current = m_controls.flexFeedback->selectionModel()->currentIndex();
  if (!current.isValid()) {
    m_controls.txtIssues->setPlainText(QString());
    return;
  }
  // The detail is always read from column 0 of the current row through kDetailRole, whichever cell
  // is current.
  const QString detail = m_controls.problems->index(current.row(), 0).data(kDetailRole).toString();
  m_controls.txtIssues->setPlainText(detailForTextBox(detail));
}

}  // namespace veldiag::gui
