// The package job on a worker thread: the menu's upload starts package::runPackageJob through
// this object and the window keeps turning its event loop while the check runs and the package
// is built. The job's progress, the check's report and the result come back as signals emitted on
// the thread that owns the runner (posted there, queued). A stop request ends the check after the
// table under way, or the build at its next step or read.
#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <memory>

#include "base/result.h"
#include "diagnosis/check_installation.h"
#include "fileaccess/installation.h"
#include "package/package_job.h"

namespace veldiag::gui {

class PackageRunner : public QObject {
  Q_OBJECT

 public:
  explicit PackageRunner(QObject* parent = nullptr);
  // Asks a job still under way to stop and waits for it.
  ~PackageRunner() override;

  // Starts a job; false (and nothing started) while one is running.
  bool start(const fileaccess::Installation& installation, const package::PackageJob& job);
  // Asks the running job to stop; nothing when none runs.
  void requestStop();
  bool running() const;

 signals:
  // The share of tables the job's check has done, before each table (0 to 100).
  void checkProgress(int percent);
  // The job's check ended (finished or cancelled).
  void checkEnded(const veldiag::diagnosis::CheckReport& report);
  // A step of the build begins.
  void step(const QString& text);
  // The bytes the build has copied and zipped, out of about total. Updates the owner has not
  // taken yet are folded into the latest, so a slow event loop is never flooded.
  void bytes(quint64 done, quint64 total);
  // The job's result; emitted once per start, after every other signal of that job.
  void finished(const veldiag::Result<veldiag::package::PackageJobResult>& result);

 private:
  struct Run;
  std::unique_ptr<Run> m_run;
};

}  // namespace veldiag::gui
