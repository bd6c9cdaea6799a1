// See holding_process.h.
#include "dbf/testing/holding_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace veldiag::dbf::testing {
namespace {

constexpr const char* kPython = "/usr/bin/python3";

constexpr const char* kHoldScript = R"(import fcntl, sys
files = [open(p, 'rb') for p in sys.argv[2:]]
for f in files:
    if sys.argv[1] == 'flock':
        fcntl.flock(f, fcntl.LOCK_SH | fcntl.LOCK_NB)
sys.stdout.write('ready\n')
sys.stdout.flush()
sys.stdin.read()
)";

constexpr const char* kProbeScript = R"(import fcntl, sys
f = open(sys.argv[2], 'rb')
try:
    fcntl.flock(f, (fcntl.LOCK_EX if sys.argv[1] == 'ex' else fcntl.LOCK_SH) | fcntl.LOCK_NB)
    print('free')
except BlockingIOError:
    print('held')
)";

// Starts python3 with script and args; its stdin and stdout are pipes handed back.
pid_t spawnPython(const char* script, const std::vector<std::string>& args, int* toChild,
                  int* fromChild) {
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0) return -1;
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    return -1;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  std::vector<std::string> words = {kPython, "-c", script};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (::posix_spawn(&pid, kPython, &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  if (pid <= 0) {
    ::close(in[1]);
    ::close(out[0]);
    return -1;
  }
  *toChild = in[1];
  *fromChild = out[0];
  return pid;
}

std::string readAll(int fd) {
  std::string text;
  char buffer[256];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, size_t(n));
    if (text.find('\n') != std::string::npos) break;
  }
  return text;
}

}  // namespace

HoldingProcess::HoldingProcess(const std::vector<std::filesystem::path>& files, How how) {
  std::vector<std::string> args = {how == How::kSharedFlock ? "flock" : "open"};
  for (const auto& f : files) args.push_back(f.string());
  int fromChild = -1;
  m_pid = spawnPython(kHoldScript, args, &m_release, &fromChild);
  if (m_pid <= 0) return;
  m_holding = readAll(fromChild) == "ready\n";
  ::close(fromChild);
}

HoldingProcess::~HoldingProcess() {
  if (m_release >= 0) ::close(m_release);
  if (m_pid > 0) {
    int status = 0;
    ::waitpid(m_pid, &status, 0);
  }
}

std::string HoldingProcess::named() const { return "pid " + std::to_string(m_pid) + " (python3)"; }

std::optional<bool> flockRefusedToAnotherProcess(const std::filesystem::path& path,
                                                 bool exclusive) {
  int toChild = -1, fromChild = -1;
  pid_t pid =
      spawnPython(kProbeScript, {exclusive ? "ex" : "sh", path.string()}, &toChild, &fromChild);
  if (pid <= 0) return std::nullopt;
  ::close(toChild);
  std::string answer = readAll(fromChild);
  ::close(fromChild);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (answer == "held\n") return true;
  if (answer == "free\n") return false;
  return std::nullopt;
}

}  // namespace veldiag::dbf::testing
