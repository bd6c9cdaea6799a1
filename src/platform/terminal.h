// What a command-line front end asks of the terminal it runs in: whether a stream goes to a
// terminal (colour, progress lines), and Ctrl-C as a request to stop rather than the end of the
// process.
#pragma once

namespace veldiag::platform {

enum class StandardStream { kOutput, kError, kInput };

// Whether the stream is a terminal (not a file or a pipe).
bool isTerminal(StandardStream stream);

// While alive (or until release()), Ctrl-C (SIGINT) does not end the process: it only makes
// interruptRequested() true, for a long job to stop at its next step. The handling before comes
// back afterwards. One at a time.
class InterruptCatcher {
 public:
  InterruptCatcher();  // interruptRequested() is false until the next Ctrl-C
  ~InterruptCatcher() { release(); }
  InterruptCatcher(const InterruptCatcher&) = delete;
  InterruptCatcher& operator=(const InterruptCatcher&) = delete;
  void release();

 private:
  bool m_active = false;
};

// Whether Ctrl-C was pressed since the last InterruptCatcher started.
bool interruptRequested();

}  // namespace veldiag::platform
