// For the command tests only: the built veldiag run as a child process, as a user or a script
// runs it, and waited for. The child gets the test's own environment less NO_COLOR (and less
// every variable the settings give again), stdin from /dev/null or a pseudo-terminal, and its
// stdout and stderr through pipes (read while it runs), a pseudo-terminal or files.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace veldiag::cli::testing {

struct ChildRun {
  int exitCode = -1;  // 128 + signal number when the child was killed
  std::string out;
  std::string err;
};

struct ChildSettings {
  bool stdoutIsTerminal = false;         // a pseudo-terminal instead of a pipe
  std::optional<std::string> noColor;    // NO_COLOR in the child's environment; unset when none
  const char* stdoutFile = nullptr;      // stdout written to this file instead, not captured
  const char* workingFolder = nullptr;   // the child's current folder; the test's own when null
  std::vector<std::string> environment;  // NAME=VALUE, in place of the test's own NAME
  // Typed at the terminal (stdin is the terminal too; needs stdoutIsTerminal).
  const char* terminalInput = nullptr;
  // When set, stdout and stderr go to the files "stdout" and "stderr" in this folder (replaced),
  // read back once the child has ended; the other output settings are then not used.
  std::filesystem::path outputFolder;
  // The program and its first arguments in place of the built veldiag (the Windows build run
  // through Wine: the loader, by its path, and the .exe); args follow them.
  std::vector<std::string> command;
};

// Runs the built veldiag with args and waits for it. A child that cannot be started is a test
// failure (exit code -1).
ChildRun runVeldiag(const std::vector<std::string>& args, const ChildSettings& settings = {});

// Exit code, stdout and stderr, for a failure message.
std::string describe(const ChildRun& run);

}  // namespace veldiag::cli::testing
