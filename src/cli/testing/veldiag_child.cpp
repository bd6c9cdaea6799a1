/*
 * Runs veldiag (or settings.command) as a child process for the tests and returns its exit code,
 * stdout and stderr. Output either goes through a pipe or pseudo-terminal plus a stderr pipe,
 * which are drained together with poll until both close, or into files in outputFolder that are
 * read back after the child exits. The child's environment is the test's own, with settings'
 * variables replacing those of the same name. Stdin is /dev/null unless typed input comes with a
 * terminal stdout; then it is the terminal, and the text is written through its master. Setup
 * failures go to ADD_FAILURE and return a default-built ChildRun.
 */
#include "cli/testing/veldiag_child.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "platform/testing/test_folder.h"

namespace veldiag::cli::testing {
namespace {

namespace fs = std::filesystem;

// posix_openpt takes no close-on-exec flag, so the flag is set afterwards to keep the master out
// of the child.
void setCloseOnExec(int fd) { ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC); }

// The reading end of the child's stdout (-1 for a file) and the end the child writes to.
bool makeStdoutChannel(const ChildSettings& settings, int& readEnd, int& writeEnd) {
  if (settings.stdoutFile != nullptr) {
    readEnd = -1;
    // Opened without O_CREAT, so stdoutFile must already exist; there is nothing for the test to
    // read back through readEnd.
    writeEnd = ::open(settings.stdoutFile, O_WRONLY | O_CLOEXEC);
    return writeEnd >= 0;
  }
  if (!settings.stdoutIsTerminal) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return false;
    readEnd = ends[0];
    writeEnd = ends[1];
    return true;
  }
  int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0) return false;
  setCloseOnExec(master);
  const char* name =
      ::grantpt(master) == 0 && ::unlockpt(master) == 0 ? ::ptsname(master) : nullptr;
  int slave = name != nullptr ? ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
  if (slave < 0) {
    ::close(master);
    return false;
  }
  readEnd = master;
  writeEnd = slave;
  return true;
}

// Reads both ends (those that are not -1) until each reports its end (a pseudo-terminal's master
// reports EIO once the child has closed the other side).
void drain(int outFd, int errFd, std::string& out, std::string& err) {
  // Both ends are polled together, so a child that fills one pipe never blocks while the test
  // waits on the other; poll ignores an fd of -1.
  pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  std::string* sinks[2] = {&out, &err};
  int open = int(outFd >= 0) + int(errFd >= 0);
  char buffer[65536];
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, size_t(n));
      } else if (n == 0 || errno != EINTR) {
        fds[i].fd = -1;
        --open;
      }
    }
  }
}

// The test's own environment without NO_COLOR and without the variables settings gives again,
// then settings' variables and its NO_COLOR.
std::vector<std::string> childEnvironment(const ChildSettings& settings) {
  std::vector<std::string> environment;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string_view entry(*e);
    if (entry.starts_with("NO_COLOR=")) continue;
    bool replaced = std::any_of(
        settings.environment.begin(), settings.environment.end(), [&](const std::string& own) {
          // Names are compared together with their '=', so HOME=/a is replaced by HOME=/b but
          // HOMEDIR=/c is kept.
          return entry.substr(0, entry.find('=') + 1) == own.substr(0, own.find('=') + 1);
        });
    if (!replaced) environment.emplace_back(entry);
  }
  environment.insert(environment.end(), settings.environment.begin(), settings.environment.end());
  if (settings.noColor) environment.push_back("NO_COLOR=" + *settings.noColor);
  return environment;
}

// The pointers point into texts, which must stay alive and unchanged until posix_spawn has run;
// the trailing null ends the argv or envp list.
std::vector<char*> pointersTo(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& t : texts) pointers.push_back(t.data());
  pointers.push_back(nullptr);
  return pointers;
}

void closeIfOpen(int fd) {
  if (fd >= 0) ::close(fd);
}

}  // namespace

ChildRun runVeldiag(const std::vector<std::string>& args, const ChildSettings& settings) {
  ChildRun run;
  std::vector<std::string> argv = settings.command;
  if (argv.empty()) argv.push_back(VELDIAG_BINARY);
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> argvPointers = pointersTo(argv);
  std::vector<std::string> environment = childEnvironment(settings);
  std::vector<char*> environmentPointers = pointersTo(environment);

  // With an output folder, the child writes straight to files and no pipes are made.
  const bool toFiles = !settings.outputFolder.empty();
  const fs::path outFile = settings.outputFolder / "stdout";
  const fs::path errFile = settings.outputFolder / "stderr";
  int outRead = -1, outWrite = -1, errEnds[2] = {-1, -1};
  if (!toFiles) {
    if (!makeStdoutChannel(settings, outRead, outWrite)) {
      ADD_FAILURE() << "no channel for the child's stdout: " << std::strerror(errno);
      return run;
    }
    if (::pipe2(errEnds, O_CLOEXEC) != 0) {
      ADD_FAILURE() << "no pipe for the child's stderr: " << std::strerror(errno);
      closeIfOpen(outRead);
      ::close(outWrite);
      return run;
    }
  }
  const bool typed = !toFiles && settings.terminalInput != nullptr && settings.stdoutIsTerminal;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (typed) {
    posix_spawn_file_actions_adddup2(&actions, outWrite, STDIN_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  if (toFiles) {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
  } else {
    posix_spawn_file_actions_adddup2(&actions, outWrite, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errEnds[1], STDERR_FILENO);
  }
  if (settings.workingFolder != nullptr) {
    posix_spawn_file_actions_addchdir_np(&actions, settings.workingFolder);
  }
  pid_t pid = 0;
  // posix_spawn does not search PATH, so argv[0] must be a path to the program.
  int spawned = ::posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, argvPointers.data(),
                              environmentPointers.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent's copies of the write ends are closed right after the spawn; while they stayed
  // open, drain would never see end of file.
  closeIfOpen(outWrite);
  closeIfOpen(errEnds[1]);
  if (spawned != 0) {
    ADD_FAILURE() << "cannot start " << argv[0] << ": " << std::strerror(spawned);
    closeIfOpen(outRead);
    closeIfOpen(errEnds[0]);
    return run;
  }
  if (typed && outRead >= 0) {
    // The terminal holds the typed lines until the child reads them.
    std::string_view text(settings.terminalInput);
    if (::write(outRead, text.data(), text.size()) != ssize_t(text.size())) {
      ADD_FAILURE() << "cannot type at the child's terminal: " << std::strerror(errno);
    }
  }
  if (!toFiles) {
    drain(outRead, errEnds[0], run.out, run.err);
    closeIfOpen(outRead);
    ::close(errEnds[0]);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child killed by a signal reports 128 plus the signal number, as shells do: SIGKILL (9) gives
  // 137.
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (toFiles) {
    run.out = platform::testing::readBytes(outFile);
    run.err = platform::testing::readBytes(errFile);
  }
  return run;
}

std::string describe(const ChildRun& run) {
  return "exit " + std::to_string(run.exitCode) + "\n--- stdout\n" + run.out + "--- stderr\n" +
         run.err;
}

}  // namespace veldiag::cli::testing
