#include "gui/package_runner.h"

#include <QMetaObject>
#include <atomic>
#include <stop_token>
#include <string_view>
#include <thread>

namespace veldiag::gui {

struct PackageRunner::Run {
  std::jthread worker;
  std::stop_source stop;
  // Set by start(), cleared on the owner's thread just before finished is emitted.
  bool running = false;
  // The latest bytes update, and whether one is posted and not yet taken by the owner.
  std::atomic<uint64_t> done{0};
  std::atomic<uint64_t> total{0};
  std::atomic<bool> bytesPosted{false};
};

PackageRunner::PackageRunner(QObject* parent) : QObject(parent), m_run(std::make_unique<Run>()) {}

PackageRunner::~PackageRunner() {
  m_run->stop.request_stop();
  if (m_run->worker.joinable()) m_run->worker.join();
}

bool PackageRunner::start(const fileaccess::Installation& installation,
                          const package::PackageJob& job) {
  if (m_run->running) return false;
  // The last job has posted its result already; its thread is ending or ended.
  if (m_run->worker.joinable()) m_run->worker.join();
  m_run->running = true;
  m_run->stop = std::stop_source();
  m_run->bytesPosted = false;
  m_run->worker = std::jthread([this, installation, job, token = m_run->stop.get_token()] {
    Run& run = *m_run;
    package::PackageJobCallbacks callbacks;
    callbacks.stop = token;
    callbacks.checkProgress = [this](int16_t percent) {
      QMetaObject::invokeMethod(
          this, [this, percent] { emit checkProgress(int(percent)); }, Qt::QueuedConnection);
    };
    callbacks.checkEnded = [this](const diagnosis::CheckReport& report) {
      auto shared = std::make_shared<diagnosis::CheckReport>(report);
      QMetaObject::invokeMethod(
          this, [this, shared] { emit checkEnded(*shared); }, Qt::QueuedConnection);
    };
    callbacks.progress.step = [this](std::string_view text) {
      QMetaObject::invokeMethod(
          this,
          [this, text = QString::fromUtf8(text.data(), qsizetype(text.size()))] {
            emit step(text);
          },
          Qt::QueuedConnection);
    };
    callbacks.progress.bytes = [this, &run](uint64_t done, uint64_t total) {
      run.done = done;
      run.total = total;
      if (run.bytesPosted.exchange(true)) return;
      QMetaObject::invokeMethod(
          this,
          [this, &run] {
            // Taken before reading, so an update stored meanwhile posts again.
            run.bytesPosted = false;
            emit bytes(quint64(run.done.load()), quint64(run.total.load()));
          },
          Qt::QueuedConnection);
    };
    auto result = std::make_shared<Result<package::PackageJobResult>>(
        package::runPackageJob(installation, job, callbacks));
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

void PackageRunner::requestStop() {
  if (m_run->running) m_run->stop.request_stop();
}

bool PackageRunner::running() const { return m_run->running; }

}  // namespace veldiag::gui
