/*
 * Runs diagnosis::checkInstallation on a std::jthread and hands progress and the result back to
 * the runner's own thread. It does this by queuing lambdas on this object through
 * QMetaObject::invokeMethod. The running flag is set in start and cleared only in the queued
 * finish lambda, so a new start is refused until the previous result has been delivered.
 */
#include "gui/check_runner.h"

#include <QMetaObject>
#include <atomic>
#include <stop_token>
#include <thread>

namespace veldiag::gui {

struct CheckRunner::Run {
  std::jthread worker;
  std::stop_source stop;
  // Set by start(), cleared on the owner's thread just before finished is emitted.
  bool running = false;
};

CheckRunner::CheckRunner(QObject* parent) : QObject(parent), m_run(std::make_unique<Run>()) {}

CheckRunner::~CheckRunner() {
  // Asking for a stop before joining lets a run under way end early instead of the destructor
  // waiting for the whole check.
  m_run->stop.request_stop();
  if (m_run->worker.joinable()) m_run->worker.join();
}

bool CheckRunner::start(const fileaccess::Installation& installation,
                        const diagnosis::CheckOptions& options) {
  if (m_run->running) return false;
  // The last run has posted its result already; its thread is ending or ended.
  if (m_run->worker.joinable()) m_run->worker.join();
  m_run->running = true;
  // Each run gets a fresh stop_source, because a source stays stopped once it has been stopped.
  m_run->stop = std::stop_source();
  // installation and options are captured by value, so the worker does not depend on the caller's
  // objects staying alive.
  m_run->worker = std::jthread([this, installation, options, token = m_run->stop.get_token()] {
    diagnosis::Progress progress = [this](int16_t percent) {
      QMetaObject::invokeMethod(
          this, [this, percent] { emit this->progress(int(percent)); }, Qt::QueuedConnection);
    };
    // The shared_ptr lets the copyable queued lambda carry the result back to the owner's thread.
    auto result = std::make_shared<Result<diagnosis::CheckReport>>(
        diagnosis::checkInstallation(installation, options, progress, token));
    QMetaObject::invokeMethod(
        this,
        [this, result] {
          m_run->running = false;
          emit finished(*result);
        },
        Qt::QueuedConnection);
  });
  return true;
}

void CheckRunner::requestStop() {
  if (m_run->running) m_run->stop.request_stop();
}

bool CheckRunner::running() const { return m_run->running; }

}  // namespace veldiag::gui
