// Starting other programs as the diagnostic window does: the font repair program (a Windows
// program, run through wine when wine is installed) and the desktop's file manager on a folder
// (xdg-open). Programs are started without a shell (posix_spawn), with the caller's environment
// and current folder; arguments are passed as they are, never parsed as a command line.
//
// RunningProgram is one started program that the caller polls without blocking (the window
// polls it from a timer, so it stays responsive while it waits). ProgramLauncher keeps the last
// program it started and refuses to start another while that one is still running, so a second
// click on a folder button while the file manager is still starting does nothing.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace veldiag::platform {

class RunningProgram {
 public:
  // Starts argv[0] (looked up on PATH when it holds no "/") with argv[1...].
  // Fails with kNotFound when the program does not exist, else the spawn error.
  static Result<RunningProgram> start(const std::vector<std::string>& argv);

  RunningProgram() = default;
  RunningProgram(RunningProgram&& other) noexcept;
  RunningProgram& operator=(RunningProgram&& other) noexcept;
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;
  // Does not wait: a program still running is left to run (it is reaped when it ends, or by the
  // system when this process ends).
  ~RunningProgram();

  int pid() const { return m_pid; }
  // Without blocking: true while the program runs. Once it has ended, its exit status is kept.
  bool stillRunning();
  // The exit status once the program has ended (a signal gives 128 + its number); none while it
  // runs or when nothing was started.
  std::optional<int> exitStatus() const { return m_exitStatus; }
  // Blocks until the program ends; its exit status.
  int wait();

 private:
  int m_pid = -1;
  std::optional<int> m_exitStatus;
};

class ProgramLauncher {
 public:
  // Starts argv unless the program this launcher started last is still running: then nothing is
  // started and the result is false. True when it was started; the spawn error otherwise.
  Result<bool> launch(const std::vector<std::string>& argv);
  // True while the program started last is running.
  bool lastStillRunning();

 private:
  std::optional<RunningProgram> m_last;
};

// The full path of a program found on PATH; empty when it is not there.
std::filesystem::path findOnPath(std::string_view name);

// The command that opens a host folder in the desktop's file manager ("xdg-open", folder); empty
// when the host has no xdg-open.
std::vector<std::string> fileManagerCommand(const std::filesystem::path& hostFolder);

// The command that runs a Windows program's host file: on Windows the file itself; elsewhere the
// runner of the setting `windows_program_runner` when one is named (a path, or a name looked up
// on PATH), else Wine's loader for the prefix's architecture: for a 64-bit prefix wine64 (on
// PATH, else Debian's /usr/lib/wine/wine64) before wine, for a 32-bit one wine first. Empty when
// no runner is there.
std::vector<std::string> windowsProgramCommand(const std::filesystem::path& hostFile,
                                               std::string_view runnerSetting = "",
                                               bool win64Prefix = true);

}  // namespace veldiag::platform
