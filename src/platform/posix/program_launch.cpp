// POSIX implementation of program_launch.h.
#include "platform/program_launch.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <utility>

extern char** environ;

namespace veldiag::platform {

namespace {

int statusOf(int waitStatus) {
  if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
  if (WIFSIGNALED(waitStatus)) return 128 + WTERMSIG(waitStatus);
  return -1;
}

// waitpid, asked again when a signal interrupts it.
pid_t waitForChild(pid_t pid, int& status, int options) {
  pid_t done;
  do {
    done = ::waitpid(pid, &status, options);
  } while (done < 0 && errno == EINTR);
  return done;
}

// A program nobody polls any more is reaped by a thread of its own when it ends, so it never
// lingers as a zombie while this process runs on.
void reapInBackground(int pid) {
  std::thread([pid] {
    int status = 0;
    (void)waitForChild(pid, status, 0);  // its status interests nobody
  }).detach();
}

bool isExecutableFile(const std::filesystem::path& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// An absolute path, so that a folder or file whose name starts with "-" is never read as an
// option by the program it is given to.
std::string argumentPath(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  return (ec ? path : absolute).string();
}

}  // namespace

Result<RunningProgram> RunningProgram::start(const std::vector<std::string>& argv) {
  if (argv.empty() || argv[0].empty()) return Status::invalidArgument("no program to start");
  std::vector<std::string> words = argv;
  std::vector<char*> args;
  args.reserve(words.size() + 1);
  for (auto& w : words) args.push_back(w.data());
  args.push_back(nullptr);

  // The program starts with no blocked signals and the default SIGPIPE, whatever this process
  // (or its GUI toolkit) set for itself.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, pipe;
  sigemptyset(&none);
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &pipe);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = -1;
  const bool searchPath = argv[0].find('/') == std::string::npos;
  int err = searchPath
                ? ::posix_spawnp(&pid, words[0].c_str(), nullptr, &attr, args.data(), environ)
                : ::posix_spawn(&pid, words[0].c_str(), nullptr, &attr, args.data(), environ);
  posix_spawnattr_destroy(&attr);
  if (err != 0 || pid <= 0) return Status::fromErrno(err != 0 ? err : ECHILD, "start " + argv[0]);
  RunningProgram program;
  program.m_pid = pid;
  return program;
}

RunningProgram::RunningProgram(RunningProgram&& other) noexcept
    : m_pid(std::exchange(other.m_pid, -1)), m_exitStatus(std::exchange(other.m_exitStatus, {})) {}

RunningProgram& RunningProgram::operator=(RunningProgram&& other) noexcept {
  if (this != &other) {
    if (m_pid > 0 && !m_exitStatus) reapInBackground(m_pid);
    m_pid = std::exchange(other.m_pid, -1);
    m_exitStatus = std::exchange(other.m_exitStatus, {});
  }
  return *this;
}

RunningProgram::~RunningProgram() {
  if (m_pid > 0 && !m_exitStatus) reapInBackground(m_pid);
}

bool RunningProgram::stillRunning() {
  if (m_pid <= 0 || m_exitStatus) return false;
  int status = 0;
  const pid_t done = waitForChild(m_pid, status, WNOHANG);
  if (done == 0) return true;
  // Ended (or, when waitpid fails, no longer ours to wait for: its status is unknown).
  m_exitStatus = done == m_pid ? statusOf(status) : -1;
  return false;
}

int RunningProgram::wait() {
  if (m_exitStatus) return *m_exitStatus;
  if (m_pid <= 0) return -1;
  int status = 0;
  const pid_t done = waitForChild(m_pid, status, 0);
  m_exitStatus = done == m_pid ? statusOf(status) : -1;
  return *m_exitStatus;
}

Result<bool> ProgramLauncher::launch(const std::vector<std::string>& argv) {
  if (lastStillRunning()) return false;
  Result<RunningProgram> started = RunningProgram::start(argv);
  if (!started) return started.status();
  m_last = std::move(started).value();
  return true;
}

bool ProgramLauncher::lastStillRunning() { return m_last && m_last->stillRunning(); }

std::filesystem::path findOnPath(std::string_view name) {
  if (name.empty()) return {};
  if (name.find('/') != std::string_view::npos) {
    std::filesystem::path path(name);
    return isExecutableFile(path) ? path : std::filesystem::path();
  }
  std::string searched;
  if (const char* env = std::getenv("PATH")) {
    searched = env;
  } else {
    size_t n = ::confstr(_CS_PATH, nullptr, 0);
    searched.resize(n);
    if (n > 0) {
      ::confstr(_CS_PATH, searched.data(), n);
      searched.resize(n - 1);
    }
  }
  size_t begin = 0;
  for (;;) {
    size_t end = searched.find(':', begin);
    std::string folder = searched.substr(begin, end == std::string::npos ? end : end - begin);
    // An empty entry stands for the current folder.
    std::filesystem::path candidate =
        (folder.empty() ? std::filesystem::path(".") : std::filesystem::path(folder)) / name;
    if (isExecutableFile(candidate)) return candidate;
    if (end == std::string::npos) break;
    begin = end + 1;
  }
  return {};
}

std::vector<std::string> fileManagerCommand(const std::filesystem::path& hostFolder) {
  if (findOnPath("xdg-open").empty()) return {};
  return {"xdg-open", argumentPath(hostFolder)};
}

std::vector<std::string> windowsProgramCommand(const std::filesystem::path& hostFile,
                                               std::string_view runnerSetting, bool win64Prefix) {
  std::vector<std::string_view> candidates;
  if (!runnerSetting.empty()) {
    candidates = {runnerSetting};
  } else if (win64Prefix) {
    candidates = {"wine64", "/usr/lib/wine/wine64", "wine"};
  } else {
    candidates = {"wine", "wine64", "/usr/lib/wine/wine64"};
  }
  for (std::string_view candidate : candidates) {
    if (std::filesystem::path runner = findOnPath(candidate); !runner.empty()) {
      return {runner.string(), argumentPath(hostFile)};
    }
  }
  return {};
}

}  // namespace veldiag::platform
