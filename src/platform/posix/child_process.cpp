// POSIX implementation of child_process.h.
#include "platform/posix/child_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

// Passed to posix_spawn so the child gets this process's environment.
extern char** environ;

namespace veldiag::platform {

namespace {

// Resetting to -1 makes a second call a no-op, which wait() relies on.
void closeIfOpen(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

// The child's stdin is in[0] and its stdout out[1]. dup2 clears close-on-exec only on descriptors
// 0 and 1, so the other pipe ends do not reach the child.
Result<ChildProcess> ChildProcess::spawn(const std::filesystem::path& program,
                                         const std::vector<std::string>& args) {
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0) return Status::fromErrno(errno, "pipe");
  if (::pipe2(out, O_CLOEXEC) != 0) {
    int err = errno;
    ::close(in[0]);
    ::close(in[1]);
    return Status::fromErrno(err, "pipe");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  // words outlives the spawn call, since argv points into its strings.
  std::vector<std::string> words = {program.string()};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  int err = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  // A call that reports success without a pid is turned into ECHILD.
  if (err != 0 || pid <= 0) {
    ::close(in[1]);
    ::close(out[0]);
    return Status::fromErrno(err != 0 ? err : ECHILD, "start " + program.string());
  }
  ChildProcess child;
  child.m_pid = pid;
  child.m_toChild = in[1];
  child.m_fromChild = out[0];
  return child;
}

// The child runs body, sends its result as one line on ready, then blocks on release until it gets
// a byte or EOF. It therefore stays alive until the parent's wait().
Result<ChildProcess> ChildProcess::forkHolding(const std::function<std::string()>& body) {
  int ready[2], release[2];
  if (::pipe2(ready, O_CLOEXEC) != 0) return Status::fromErrno(errno, "pipe");
  if (::pipe2(release, O_CLOEXEC) != 0) {
    int err = errno;
    ::close(ready[0]);
    ::close(ready[1]);
    return Status::fromErrno(err, "pipe");
  }
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(ready[0]);
    ::close(release[1]);  // else the end of the input would never come
    std::string line = body() + "\n";
    (void)!::write(ready[1], line.data(), line.size());
    char c;
    (void)!::read(release[0], &c, 1);
    ::_exit(0);
  }
  // errno is saved before the close calls below can change it.
  int err = errno;
  ::close(ready[1]);
  ::close(release[0]);
  if (pid < 0) {
    ::close(ready[0]);
    ::close(release[1]);
    return Status::fromErrno(err, "fork");
  }
  ChildProcess child;
  child.m_pid = pid;
  child.m_toChild = release[1];
  child.m_fromChild = ready[0];
  child.m_isForked = true;
  return child;
}

// The moved-from object is left with -1 everywhere, so its destructor waits for nothing.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : m_pid(std::exchange(other.m_pid, -1)),
      m_toChild(std::exchange(other.m_toChild, -1)),
      m_fromChild(std::exchange(other.m_fromChild, -1)),
      m_isForked(other.m_isForked) {}

// The child held here is released and reaped before other's is taken.
ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    (void)wait();
    m_pid = std::exchange(other.m_pid, -1);
    m_toChild = std::exchange(other.m_toChild, -1);
    m_fromChild = std::exchange(other.m_fromChild, -1);
    m_isForked = other.m_isForked;
  }
  return *this;
}

ChildProcess::~ChildProcess() { (void)wait(); }

// Reads one byte at a time so nothing past the newline is consumed. The line keeps its '\n', and
// the result is empty at EOF.
std::string ChildProcess::readLine() {
  std::string text;
  if (m_fromChild < 0) return text;
  char c;
  for (;;) {
    ssize_t n = ::read(m_fromChild, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text += c;
    if (c == '\n') break;
  }
  return text;
}

// Returns the child's exit code, or -1 if it died from a signal, was already waited for, or
// waitpid failed.
int ChildProcess::wait() {
  if (m_toChild >= 0 && m_isForked) {
    // One byte, then the end: a child forked later may hold a copy of this pipe's write end.
    char go = 'x';
    (void)!::write(m_toChild, &go, 1);
  }
  closeIfOpen(m_toChild);
  closeIfOpen(m_fromChild);
  if (m_pid <= 0) return -1;
  int status = 0;
  pid_t done;
  do {
    done = ::waitpid(m_pid, &status, 0);
  } while (done < 0 && errno == EINTR);
  m_pid = -1;
  if (done < 0) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int currentProcessId() { return int(::getpid()); }

}  // namespace veldiag::platform
