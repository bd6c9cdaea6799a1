// What a command-line front end asks of the terminal it runs in: whether a stream goes to a
// terminal (colour, progress lines), and Ctrl-C as a request to stop rather than the end of the
// process.
#pragma once

#include <string>
#include <vector>

namespace veldiag::platform {

// The program's arguments (argv[0] first) as UTF-8 text, whatever the system passes: Linux
// passes the bytes typed, which are kept as they are; Windows passes main() its ANSI code page's
// rendering, so there they are read from the wide command line instead.
std::vector<std::string> programArguments(int argc, char** argv);

// Makes stdout and stderr carry the program's bytes as they are: on Windows, without the C
// runtime's LF to CR LF rewriting (the CSV's CR LF and every other line end come out as on
// Linux), and a console shows UTF-8 for as long as the program runs. Nothing on Linux. Call once,
// before anything is written.
void useUtf8StandardStreams();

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
