// The database check on a worker thread: the window starts diagnosis::checkInstallation through
// this object and stays responsive; progress and the finished report come back as queued signals
// on the thread that owns the runner. A stop request ends the run after the table under way.
#pragma once

#include <QObject>
#include <memory>

#include "base/result.h"
#include "diagnosis/check_installation.h"
#include "fileaccess/installation.h"

namespace veldiag::gui {

class CheckRunner : public QObject {
  Q_OBJECT

 public:
  explicit CheckRunner(QObject* parent = nullptr);
  // Waits for a run still under way (after asking it to stop).
  ~CheckRunner() override;

  // Starts a check; false (and nothing started) while one is running.
  bool start(const fileaccess::Installation& installation, const diagnosis::CheckOptions& options);
  // Asks the running check to stop after the table under way; nothing when none runs.
  void requestStop();
  bool running() const;

 signals:
  // The share of tables done before each table (0 to 100).
  void progress(int percent);
  // The run's result; emitted once per start.
  void finished(const veldiag::Result<veldiag::diagnosis::CheckReport>& result);

 private:
  struct Run;
  std::unique_ptr<Run> m_run;
};

}  // namespace veldiag::gui
