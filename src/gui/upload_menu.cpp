/*
 * Runs one upload operation as a chain of signal handlers rather than blocking calls. start
 * decides whether to ask the check question, runJob hands the job to m_runner, and the runner's
 * checkEnded, step, bytes and finished signals then drive the Databases tab, the progress dialog
 * and the outcome. m_running refuses a second start until end() clears it and emits finished. The
 * progress dialog is made on first need and torn down by closeBuild before the result is handled.
 * Every path ends in end(), at once or after a message box closes.
 */
#include "gui/upload_menu.h"

#include <QCheckBox>
#include <QMessageBox>
#include <QProgressBar>
#include <QProgressDialog>
#include <QTabWidget>
#include <algorithm>
#include <climits>
#include <string_view>

#include "gui/databases_check.h"

namespace veldiag::gui {

namespace {

QString qtext(std::string_view text) {
  // The explicit length means the view need not end in a null character.
  return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

const QString& boxTitle() {
  // Built once, on first use, and shared by the question box, the progress dialog and the failure
  // box.
  static const QString title = qtext(package::kCheckQuestionTitle);
  return title;
}

}  // namespace

UploadMenu::UploadMenu(const UploadMenuParts& parts, QObject* parent)
    : QObject(parent), m_parts(parts), m_runner(this) {
  DatabasesCheck* check = m_parts.check;
  // Only the check's progress goes straight to the tab; the other runner signals come back to this
  // object.
  connect(&m_runner, &PackageRunner::checkProgress, check, &DatabasesCheck::showProgress);
  connect(&m_runner, &PackageRunner::checkEnded, this, &UploadMenu::showCheckEnded);
  connect(&m_runner, &PackageRunner::step, this, &UploadMenu::showStep);
  connect(&m_runner, &PackageRunner::bytes, this, &UploadMenu::showBytes);
  connect(&m_runner, &PackageRunner::finished, this, &UploadMenu::jobFinished);
}

UploadMenu::~UploadMenu() = default;

bool UploadMenu::start(const std::optional<fileaccess::Installation>& installation,
                       const environment::ProbeFacts& facts, TransferFormOpener opener) {
  // A nonzero diagnoseState refuses the start just as a running operation does, and nothing is
  // changed then.
  if (m_running || m_parts.check->diagnoseState() != 0) return false;
  m_running = true;
  if (!installation) {
    // With no installation the operation is accepted but ends at once, so finished is still
    // emitted and the first tab selected.
    end();
    return true;
  }
  m_installation = installation;
  m_facts = facts;
  m_opener = std::move(opener);
  if (package::packageQuestionDue(m_parts.check->lastReport())) {
    askFirst();
  } else {
    runJob(false);
  }
  return true;
}

void UploadMenu::askFirst() {
  QString question = qtext(package::kCheckQuestion);
  // The core's text may carry CR LF line ends; the box gets plain LF.
  question.replace("\r\n", "\n");
  auto* box = new QMessageBox(QMessageBox::Critical, boxTitle(), question,
                              QMessageBox::Yes | QMessageBox::No, m_parts.window);
  box->setDefaultButton(QMessageBox::Yes);
  box->setObjectName("uploadQuestionBox");
  // Answered without a nested event loop: the rest follows from the box's finished signal.
  connect(box, &QMessageBox::finished, this, [this, box] {
    // Any other button, or none, runs the job without a check first.
    const bool yes = box->standardButton(box->clickedButton()) == QMessageBox::Yes;
    box->deleteLater();
    runJob(yes);
  });
  box->open();
}

void UploadMenu::runJob(bool checkFirst) {
  package::PackageJob job;
  job.facts = m_facts;
  job.checkFirst = checkFirst;
  if (checkFirst) {
    m_parts.tabs->setCurrentIndex(2);
    m_parts.chkAutoRepair->setChecked(true);
    // The tab's own check may have been started while the question was up.
    if (!m_parts.check->beginOutsideCheck([this] { m_runner.requestStop(); })) {
      end();
      return;
    }
  } else {
    // Without a check of its own, the job packages the report the tab shows now.
    job.shownCheck = m_parts.check->lastReport();
  }
  if (!m_runner.start(*m_installation, job)) {
    // The outside check begun above must be released, or the tab would stay marked as running one.
    if (checkFirst) m_parts.check->endOutsideCheck();
    end();
    return;
  }
  // With a check first, the dialog waits for showCheckEnded or the first step.
  if (!checkFirst) showBuild();
}

void UploadMenu::showCheckEnded(const diagnosis::CheckReport& report) {
  m_parts.check->showReport(report);
  // A cancelled check ends the job; otherwise the build follows at once.
  if (!report.cancelled) showBuild();
}

void UploadMenu::showBuild() {
  // Called again by each step, so a dialog already up is kept.
  if (m_dialog) return;
  m_dialog = new QProgressDialog(m_parts.window);
  m_dialog->setObjectName("packageProgress");
  m_dialog->setWindowTitle(boxTitle());
  m_dialog->setWindowModality(Qt::WindowModal);
  m_dialog->setAutoReset(false);
  // Neither resets nor closes itself when the bar is full; only closeBuild takes it down.
  m_dialog->setAutoClose(false);
  m_bar = new QProgressBar(m_dialog);
  m_bar->setRange(0, 0);  // busy until the first bytes are counted
  m_dialog->setBar(m_bar);
  // Cancel only asks for a stop; the dialog stays until the runner's finished arrives.
  connect(m_dialog, &QProgressDialog::canceled, &m_runner, &PackageRunner::requestStop);
  m_dialog->show();
}

void UploadMenu::showStep(const QString& text) {
  showBuild();
  m_dialog->setLabelText(text);
}

void UploadMenu::showBytes(quint64 done, quint64 total) {
  // No bar means no dialog yet; a zero total leaves the bar busy.
  if (!m_bar || total == 0) return;
  // The bar counts in ints: one of its steps is as many bytes as it takes to fit.
  const quint64 unit = total / quint64(INT_MAX) + 1;
  m_bar->setRange(0, int(total / unit));
  // done is clamped to total so the value never passes the range.
  m_bar->setValue(int(std::min(done, total) / unit));
}

void UploadMenu::closeBuild() {
  if (!m_dialog) return;
  // Closing a progress dialog says canceled; the job is over by now.
  disconnect(m_dialog, nullptr, this, nullptr);
  disconnect(m_dialog, nullptr, &m_runner, nullptr);
  m_dialog->hide();
  m_dialog->deleteLater();
  // The pointers are cleared now, not when the deferred delete runs, so a later showBuild makes a
  // new dialog.
  m_dialog = nullptr;
  m_bar = nullptr;
}

void UploadMenu::jobFinished(const Result<package::PackageJobResult>& result) {
  closeBuild();
  DatabasesCheck& check = *m_parts.check;
  if (check.outsideCheckRunning()) {
    // The check ended without a report: it could not run.
    if (result && !result->inputs.checkError.empty()) {
      check.showCheckFailed(result->inputs.checkError);
    } else {
      check.endOutsideCheck();
    }
  }

  if (result) {
    // A partial check that went in is said in the package's manifest already.
    TransferFormOpener opener = std::move(m_opener);
    if (opener) opener(result->package.zipPath);
    end();
  } else if (result.status().code() == StatusCode::kCancelled) {
    // A stop request ends quietly, with no box.
    end();
  } else {
    auto* box = new QMessageBox(QMessageBox::Critical, boxTitle(),
                                "The diagnostic package could not be built:\n" +
                                    QString::fromStdString(result.status().message()),
                                QMessageBox::Ok, m_parts.window);
    box->setObjectName("packageFailedBox");
    connect(box, &QMessageBox::finished, this, [this, box] {
      box->deleteLater();
      // end waits for the box to close, so finished follows the user's acknowledgement.
      end();
    });
    box->open();
  }
}

void UploadMenu::end() {
  // Every ending comes through here: first tab, no opener, no operation running.
  m_parts.tabs->setCurrentIndex(0);
  m_opener = nullptr;
  m_running = false;
  emit finished();
}

}  // namespace veldiag::gui
