// POSIX implementation of terminal.h.
#include "platform/terminal.h"

#include <unistd.h>

#include <atomic>
#include <csignal>

namespace veldiag::platform {

namespace {

// Set only by the signal handler and read by interruptRequested; being atomic, it can be read from
// ordinary code.
std::atomic<bool> g_interrupted{false};
// The SIGINT action in place before the catcher was made; release puts it back.
struct sigaction g_previous {};

// The handler only sets the flag; any reaction happens where the flag is polled.
extern "C" void onInterrupt(int) { g_interrupted = true; }

}  // namespace

std::vector<std::string> programArguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

void useUtf8StandardStreams() {}

bool isTerminal(StandardStream stream) {
  int fd = stream == StandardStream::kOutput  ? STDOUT_FILENO
           : stream == StandardStream::kError ? STDERR_FILENO
                                              : STDIN_FILENO;
  return ::isatty(fd) != 0;
}

InterruptCatcher::InterruptCatcher() {
  // Cleared first, so an interrupt caught by an earlier catcher does not count for this one.
  g_interrupted = false;
  struct sigaction action {};
  action.sa_handler = onInterrupt;
  // The value-initialised action has no flags and an empty mask; the old action is saved into
  // g_previous.
  sigaction(SIGINT, &action, &g_previous);
  m_active = true;
}

void InterruptCatcher::release() {
  // A second release does nothing, so g_previous is restored once only.
  if (!m_active) return;
  sigaction(SIGINT, &g_previous, nullptr);
  m_active = false;
}

bool interruptRequested() { return g_interrupted.load(); }

}  // namespace veldiag::platform
