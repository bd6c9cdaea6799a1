// Win32 implementation of program_launch.h: programs started with CreateProcessW, their arguments
// quoted into one command line the way the C runtime's parser splits it again, so each argument
// arrives as it was given.
#include "platform/program_launch.h"

#include <windows.h>

#include <map>
#include <mutex>
#include <utility>

#include "platform/win32/win32_text.h"

namespace veldiag::platform {

namespace {

namespace fs = std::filesystem;

// The process handles of the programs started here, by process id. The handle is what a
// RunningProgram waits on and reads the exit code from; while it is open Windows gives the id to
// no other process. Kept aside because RunningProgram holds only the id.
struct Started {
  std::mutex mutex;
  std::map<int, HANDLE> handles;
};

Started& started() {
  static Started table;
  return table;
}

HANDLE handleOf(int pid) {
  Started& table = started();
  std::lock_guard guard(table.mutex);
  auto found = table.handles.find(pid);
  return found == table.handles.end() ? nullptr : found->second;
}

// A program nobody asks about any more: its handle is closed (the program runs on).
void forget(int pid) {
  Started& table = started();
  std::lock_guard guard(table.mutex);
  auto found = table.handles.find(pid);
  if (found == table.handles.end()) return;
  CloseHandle(found->second);
  table.handles.erase(found);
}

// One argument as CommandLineToArgvW and the C runtime read it back: quoted when it is empty or
// holds a blank or a quote, a quote escaped with a backslash, and backslashes doubled only where
// they come before a quote.
std::wstring quoted(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    return argument;
  }
  std::wstring text = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') {
      text.append(backslashes * 2 + 1, L'\\');
    } else {
      text.append(backslashes, L'\\');
    }
    backslashes = 0;
    text += c;
  }
  text.append(backslashes * 2, L'\\');
  text += L'"';
  return text;
}

bool hasSeparator(std::string_view name) {
  return name.find_first_of("\\/") != std::string_view::npos;
}

bool isProgramFile(const fs::path& path) {
  const DWORD attributes = GetFileAttributesW(win32::callPath(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// An absolute path, so that a folder or file whose name starts with "-" or "/" is never read as
// an option by the program it is given to.
std::string argumentPath(const fs::path& path) {
  return win32::utf8Of(win32::withoutPrefix(win32::callPath(path)));
}

}  // namespace

Result<RunningProgram> RunningProgram::start(const std::vector<std::string>& argv) {
  if (argv.empty() || argv[0].empty()) return Status::invalidArgument("no program to start");
  const fs::path program = findOnPath(argv[0]);
  if (program.empty()) return win32::statusOf(ERROR_FILE_NOT_FOUND, "start " + argv[0]);
  std::wstring commandLine = quoted(win32::wideOf(argv[0]));
  for (size_t i = 1; i < argv.size(); ++i) commandLine += L" " + quoted(win32::wideOf(argv[i]));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(win32::callPath(program).c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                      0, nullptr, nullptr, &startup, &process)) {
    return win32::lastError("start " + argv[0]);
  }
  CloseHandle(process.hThread);
  RunningProgram running;
  running.m_pid = int(process.dwProcessId);
  Started& table = started();
  std::lock_guard guard(table.mutex);
  table.handles[running.m_pid] = process.hProcess;
  return running;
}

RunningProgram::RunningProgram(RunningProgram&& other) noexcept
    : m_pid(std::exchange(other.m_pid, -1)), m_exitStatus(std::exchange(other.m_exitStatus, {})) {}

RunningProgram& RunningProgram::operator=(RunningProgram&& other) noexcept {
  if (this != &other) {
    if (m_pid > 0) forget(m_pid);
    m_pid = std::exchange(other.m_pid, -1);
    m_exitStatus = std::exchange(other.m_exitStatus, {});
  }
  return *this;
}

RunningProgram::~RunningProgram() {
  if (m_pid > 0) forget(m_pid);
}

bool RunningProgram::stillRunning() {
  if (m_pid <= 0 || m_exitStatus) return false;
  HANDLE process = handleOf(m_pid);
  if (process == nullptr) {
    m_exitStatus = -1;
    return false;
  }
  const DWORD waited = WaitForSingleObject(process, 0);
  if (waited == WAIT_TIMEOUT) return true;
  DWORD code = 0;
  // Ended (or, when the wait fails, no longer to be waited for: its status is unknown).
  m_exitStatus = waited == WAIT_OBJECT_0 && GetExitCodeProcess(process, &code) ? int(code) : -1;
  return false;
}

int RunningProgram::wait() {
  if (m_exitStatus) return *m_exitStatus;
  if (m_pid <= 0) return -1;
  HANDLE process = handleOf(m_pid);
  DWORD code = 0;
  const bool ended = process != nullptr &&
                     WaitForSingleObject(process, INFINITE) == WAIT_OBJECT_0 &&
                     GetExitCodeProcess(process, &code);
  m_exitStatus = ended ? int(code) : -1;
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

fs::path findOnPath(std::string_view name) {
  if (name.empty()) return {};
  const fs::path given = win32::pathOf(name);
  if (hasSeparator(name)) return isProgramFile(given) ? given : fs::path();
  // The folders of PATH only, as on Linux: SearchPathW without them would look in this program's
  // folder and the current one first.
  std::wstring folders(32767, L'\0');
  const DWORD length = GetEnvironmentVariableW(L"PATH", folders.data(), DWORD(folders.size()));
  if (length == 0 || length >= folders.size()) return {};
  folders.resize(length);
  std::wstring found(MAX_PATH, L'\0');
  for (;;) {
    const DWORD size = SearchPathW(folders.c_str(), given.c_str(), L".exe", DWORD(found.size()),
                                   found.data(), nullptr);
    if (size == 0) return {};
    if (size < found.size()) {
      found.resize(size);
      break;
    }
    found.resize(size);
  }
  return isProgramFile(found) ? fs::path(found) : fs::path();
}

std::vector<std::string> fileManagerCommand(const fs::path& hostFolder) {
  const fs::path explorer = findOnPath("explorer.exe");
  if (explorer.empty()) return {};
  return {win32::pathText(explorer), argumentPath(hostFolder)};
}

std::vector<std::string> windowsProgramCommand(const fs::path& hostFile, std::string_view, bool) {
  // A Windows program runs on its own here.
  return {argumentPath(hostFile)};
}

}  // namespace veldiag::platform
