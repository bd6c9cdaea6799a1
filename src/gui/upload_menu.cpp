#include "gui/upload_menu.h"

#include <QApplication>
#include <QCheckBox>
#include <QEventLoop>
#include <QMessageBox>
#include <QStandardItemModel>
#include <QTabWidget>

#include "environment/probe.h"
#include "gui/databases_check.h"
#include "package/package.h"

namespace veldiag::gui {

namespace {

// Runs the check as a click on cmdTry does and waits for its end, the event loop running.
void runCheckAndWait(DatabasesCheck& check) {
  QEventLoop loop;
  QObject::connect(&check, &DatabasesCheck::checkEnded, &loop, &QEventLoop::quit);
  check.cmdTryClicked();
  if (check.diagnoseState() == 1) loop.exec();
}

}  // namespace

void uploadDiagnosticData(const UploadMenuParts& parts) {
  if (parts.problems->rowCount() == 0 && parts.installation) {
    QString question = QString(kUploadQuestion);
    question.replace("\r\n", "\n");
    QMessageBox::StandardButton answer =
        QMessageBox::critical(parts.window, kUploadQuestionTitle, question,
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
    if (answer == QMessageBox::Yes) {
      QApplication::setOverrideCursor(Qt::WaitCursor);
      parts.tabs->setCurrentIndex(2);
      parts.chkAutoRepair->setChecked(true);
      runCheckAndWait(*parts.check);
      QApplication::restoreOverrideCursor();
    }
  }

  if (parts.installation) {
    package::PackageInputs inputs;
    inputs.facts = *parts.facts;
    inputs.check = parts.check->lastReport();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    Result<package::Package> built = package::buildPackage(*parts.installation, inputs);
    QApplication::restoreOverrideCursor();
    if (!built) {
      QMessageBox::critical(parts.window, kUploadQuestionTitle,
                            "The diagnostic package could not be built:\n" +
                                QString::fromStdString(built.status().message()));
    } else if (parts.opener) {
      parts.opener(built->zipPath);
    }
  }
  parts.tabs->setCurrentIndex(0);
}

}  // namespace veldiag::gui
