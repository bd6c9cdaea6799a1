// Another process, started and stopped by this one, with its standard input and output as pipes
// to this process. For tests that need a second program holding files or locks (a real process,
// not a mock), and for whatever later runs a helper program. Not copyable; the destructor closes
// the child's input and waits for it to end.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/result.h"

namespace veldiag::platform {

class ChildProcess {
 public:
  // Runs program with args (args[0] is not the program: it is added).
  static Result<ChildProcess> spawn(const std::filesystem::path& program,
                                    const std::vector<std::string>& args);
  // Runs body in a copy of this process (fork): what body returns goes to the child's output as
  // one line, then the child waits for its input to close and ends. For a second holder of
  // files and locks while a test runs.
  static Result<ChildProcess> forkHolding(const std::function<std::string()>& body);

  ChildProcess() = default;
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  int pid() const { return m_pid; }
  // The child's output up to and including the first line end (or to its end).
  std::string readLine();
  // Closes the child's input (it reads its end) and waits for it to end; its exit status, or -1.
  int wait();

 private:
  int m_pid = -1;
  int m_toChild = -1;
  int m_fromChild = -1;
  bool m_isForked = false;  // waits on its input for one byte (forkHolding)
};

// This process's id.
int currentProcessId();

}  // namespace veldiag::platform
