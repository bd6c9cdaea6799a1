// Ctrl-C as a stop request for a long job of a command (the check, the package): while the
// watch lives, the first Ctrl-C requests a stop through token() instead of ending the program, so
// the job ends at its next step with everything it wrote whole.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <thread>

#include "platform/terminal.h"

namespace veldiag::cli {

// The handler only notes the
// interrupt, which this watcher passes on (a stop request is no async-signal-safe call).
class InterruptWatch {
 public:
  InterruptWatch() {
    m_watcher = std::jthread([this](std::stop_token own) {
      std::mutex mutex;
      std::condition_variable_any wake;
      std::unique_lock lock(mutex);
      while (!own.stop_requested()) {
        if (platform::interruptRequested()) {
          m_source.request_stop();
          return;
        }
        wake.wait_for(lock, own, std::chrono::milliseconds(20), [] { return false; });
      }
    });
  }
  ~InterruptWatch() {
    m_watcher.request_stop();
    m_watcher.join();
    m_catcher.release();
  }
  InterruptWatch(const InterruptWatch&) = delete;
  InterruptWatch& operator=(const InterruptWatch&) = delete;

  std::stop_token token() const { return m_source.get_token(); }

 private:
  platform::InterruptCatcher m_catcher;
  std::stop_source m_source;
  std::jthread m_watcher;
};

}  // namespace veldiag::cli
