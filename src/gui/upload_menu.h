// The menu's "Upload Information to Quenvale" (UploadDiagnosticData): when the Databases tab shows
// no check, an empty problem list or a cancelled check (package::packageQuestionDue), the core's
// question whether to check the databases first. Yes: the Databases tab, automatic repair ticked,
// and the package job with its check; No (or no question due): the package job with the check the
// tab shows. The job runs on a worker thread (PackageRunner), never on the interface thread:
// while its check runs the tab shows it as a check of its own (cmdTry's "Cancel" stops the job),
// and its report is shown there when it ends; the build's steps and bytes are shown in a
// window-modal progress dialog whose Cancel stops the job. A built package's zip goes to the upload
// form; a failure other than a stop request is said in a message box; then back to the first tab.
#pragma once

#include <QObject>
#include <QPointer>
#include <filesystem>
#include <functional>
#include <optional>

#include "base/result.h"
#include "environment/probe.h"
#include "fileaccess/installation.h"
#include "gui/package_runner.h"
#include "package/package_job.h"

class QCheckBox;
class QProgressBar;
class QProgressDialog;
class QTabWidget;
class QWidget;

namespace veldiag::gui {

class DatabasesCheck;

using TransferFormOpener = std::function<void(const std::filesystem::path& zipPath)>;

struct UploadMenuParts {
  QWidget* window = nullptr;
  QTabWidget* tabs = nullptr;
  QCheckBox* chkAutoRepair = nullptr;
  DatabasesCheck* check = nullptr;
};

class UploadMenu : public QObject {
  Q_OBJECT

 public:
  UploadMenu(const UploadMenuParts& parts, QObject* parent);
  // Stops a job still under way and waits for it.
  ~UploadMenu() override;

  // Starts the operation with the installation (none: nothing probed yet, only the first tab is
  // selected) and the facts as the window shows them now; returns before the job ends. False,
  // and nothing done, while an operation is under way or the tab's own check runs.
  bool start(const std::optional<fileaccess::Installation>& installation,
             const environment::ProbeFacts& facts, TransferFormOpener opener);
  bool running() const { return m_running; }
  PackageRunner& runner() { return m_runner; }

 signals:
  // The operation is over: the upload form has closed, or the failure box, or it was cancelled.
  void finished();

 private:
  void askFirst();
  void runJob(bool checkFirst);
  void showBuild();
  void showStep(const QString& text);
  void showBytes(quint64 done, quint64 total);
  void showCheckEnded(const diagnosis::CheckReport& report);
  void jobFinished(const Result<package::PackageJobResult>& result);
  void closeBuild();
  void end();

  UploadMenuParts m_parts;
  PackageRunner m_runner;
  bool m_running = false;
  std::optional<fileaccess::Installation> m_installation;
  environment::ProbeFacts m_facts;
  TransferFormOpener m_opener;
  QPointer<QProgressDialog> m_dialog;
  // The dialog's bar, set directly: QProgressDialog::setValue turns the event loop on its own
  // when the dialog is modal.
  QPointer<QProgressBar> m_bar;
};

}  // namespace veldiag::gui
